/*
 * Small helpers over an UpdateRequest: the index address, whether a quiet run passes an offered
 * version over, GUID comparison ignoring ASCII case, and the folder of a program path.
 */
#include "UpdateRequest.h"

#include "AsciiText.h"
#include "GlobalCatalog.h"
#include "UpdateFiles.h"

namespace orveld {

std::string IndexUrl(const UpdateRequest& request) {
    return request.UpdatesRoot + IndexFileName(request.IndexName, request.Title);
}

bool PassesOver(const UpdateRequest& request, const std::string& offered) {
    const bool quiet = request.CheckMode == cmSilent || request.CheckMode == cmVerySilent;
    // An empty SkipVersion never matches any offer.
    return quiet && !request.SkipVersion.empty() && offered == request.SkipVersion;
}

bool SameGUID(std::string_view a, std::string_view b) {
    return equalsIgnoringAsciiCase(a, b);
}

std::string ProgramFolder(const std::optional<std::string>& targetProgram) {
    const std::string exe = targetProgram.value_or(OwnExecutablePath());
    const auto slash = exe.rfind('/');
    // The trailing slash stays: "/opt/app/tool" gives "/opt/app/"; a path without a slash gives
    // "".
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

} // namespace orveld
