// quorvtool register: a product's catalog entry written by its setup, at install
// time, from what the maker knows. The application rewrites the entry whenever it
// runs; until then the console, quorvtool and the daily check work from this one
// (a new key of a key move is known before the application's first start).

#include "Command.h"
#include "TerminalText.h"

#include "FileVersionInfo.h"
#include "GlobalCatalog.h"
#include "IndexSignature.h"
#include "UpdateFiles.h"
#include "UserRegistry.h"

#include <iostream>
#include <utility>
#include <vector>

namespace quorvtool {

namespace {

struct Option {
    const char* flag;
    const char* value; // the entry's value name
};

// The values a maker may set; the user's own choices (SkipVersion, Pinned,
// AutoUpdate) and the running application's state (PID, LastCheck) are not here.
constexpr Option Options[] = {
    {"--program", ""},
    {"--title", "Title"},
    {"--version", "Version"},
    {"--update-url", "UpdateURL"},
    {"--index", "WebIndex"},
    {"--public-key", "PublicKey"},
    {"--setup-params", "RunParams"},
    {"--temp-file", "TempFile"},
    {"--mutex", "Mutex"},
};

int runRegister(const Args& a) {
    if (a.empty())
        throw UsageError("register needs the GUID of the product");
    const auto guid = orveld::ParseGUID(a[0]);
    if (!guid || orveld::IsNullGUID(*guid))
        throw UsageError("not a GUID: " + a[0]);

    std::vector<std::pair<std::string, std::string>> values; // name, 8-bit text
    std::string versionFrom;
    bool versionGiven = false;
    for (std::size_t i = 1; i < a.size(); ++i) {
        const std::string& flag = a[i];
        if (i + 1 >= a.size())
            throw UsageError(flag + " needs a value");
        const std::string& given = a[++i];
        if (flag == "--version-from") {
            versionFrom = given;
            continue;
        }
        const Option* option = nullptr;
        for (const auto& o : Options)
            if (flag == o.flag)
                option = &o;
        if (!option)
            throw UsageError("unknown option " + flag);
        for (const auto& [name, value] : values)
            if (name == option->value)
                throw UsageError(flag + " given twice");
        // A program path stays as the system gave it; everything else is text.
        std::string value = *option->value ? ansiArgument(given) : given;
        if (flag == "--version") {
            versionGiven = true;
            if (!orveld::IsExactVersion(value))
                throw UsageError("not a version: " + given);
        } else if (flag == "--public-key") {
            // A typing error here would refuse every update later.
            try {
                orveld::ParsePublicKeys(value);
            } catch (const std::exception& e) {
                throw UsageError(std::string("--public-key: ") + e.what());
            }
        } else if (flag == "--index" || flag == "--temp-file") {
            value = orveld::WithoutExtension(value); // as the component keeps them
        }
        values.emplace_back(option->value, value);
    }
    if (versionGiven && !versionFrom.empty())
        throw UsageError("register takes one of --version and --version-from");
    if (!versionFrom.empty()) {
        const std::string version = orveld::GetVersionInfoString(versionFrom, "FileVersion");
        if (version.empty())
            throw std::runtime_error(versionFrom + ": no FileVersion");
        values.emplace_back("Version", version);
    }

    orveld::UserRegistry reg;
    const std::string key = orveld::CatalogEntryKey(*guid);
    orveld::UserRegistry::WriteTransaction tx(reg);
    reg.createKey(key);
    for (const auto& [name, value] : values)
        reg.writeString(key, name, value);
    tx.commit();
    return 0;
}

} // namespace

const Command registerCommand{
    "register",
    "register GUID [--program PATH] [--title TITLE] [--version V | --version-from EXE] [--update-url URL] "
    "[--index NAME] [--public-key KEYS] [--setup-params PARAMS] [--temp-file NAME] [--mutex NAME]   (for a "
    "product's setup: writes its catalog entry, only the values given (KEYS: one or more, separated by "
    "commas); the user's own choices on it stay as they are)",
    runRegister};

} // namespace quorvtool
