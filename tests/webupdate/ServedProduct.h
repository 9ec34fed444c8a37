#pragma once

// The run's request for a product whose index the test server serves at its
// root: the index and title are `name`, version 1.0.0.0 is installed, and no
// proxy stands between.

#include "TestHttpServer.h"
#include "UpdateRequest.h"

#include <string>

inline orveld::UpdateRequest ServedProductRequest(const testsupport::TestHttpServer& server,
                                                  const std::string& name, const std::string& guid,
                                                  orveld::TMyCheckMode mode) {
    orveld::UpdateRequest request;
    request.UpdatesRoot = server.baseUrl().toStdString();
    request.IndexName = name;
    request.Title = name;
    request.GUID = guid;
    request.CurrentVersion = "1.0.0.0";
    request.CheckMode = mode;
    request.UseProxy = orveld::pmNone;
    return request;
}
