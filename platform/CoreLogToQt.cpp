#include "CoreLogToQt.h"

#include "CoreLog.h"

#include <QLoggingCategory>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orveld {

void RouteCoreLogToQt() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetCoreLogSink([](std::string_view category, std::string_view text) {
            // Lines are logged under the sink's lock, so the categories need none of their own.
            static std::map<std::string, std::unique_ptr<QLoggingCategory>, std::less<>> categories;
            auto at = categories.find(category);
            if (at == categories.end()) {
                // A category keeps the pointer to its name: the map's key lives as long.
                at = categories.emplace(std::string(category), nullptr).first;
                at->second = std::make_unique<QLoggingCategory>(at->first.c_str());
            }
            qCWarning(*at->second).noquote() << QString::fromUtf8(text.data(), qsizetype(text.size()));
        });
    });
}

} // namespace orveld
