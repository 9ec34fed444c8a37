// An application that keeps its catalog entry the way the update component does,
// for tests that need real processes and real executable paths.
//
//   catalog_probe start GUID LASTCHECK       load, print "loaded <LastCheck>", register,
//                                            print "pid <PID as stored>", end (PID 0)
//   catalog_probe register GUID FIRST COUNT  register COUNT times, LastCheck FIRST, FIRST+1, ...
//   catalog_probe owns GUID                  print "yes" or "no" (IsRegisteredHere)

#include "GlobalCatalog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

orveld::CatalogSettings settingsFor(const char* guid, double lastCheck) {
    auto s = orveld::SettingsForThisProcess();
    s.CheckGUID = guid;
    s.UseGlobalCatalog = true;
    s.Title = "Probe";
    s.UpdatesRoot = "http://127.0.0.1/probe/";
    s.LastCheck = lastCheck;
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string command = argv[1];
    if (command == "start" && argc == 4) {
        auto s = settingsFor(argv[2], std::atof(argv[3]));
        orveld::CatalogClient client(s);
        // What the component does once its stored settings are applied.
        client.LoadLastCheck();
        client.RefreshCatalogEntry();
        std::printf("loaded %.17g\n", s.LastCheck);
        orveld::UserRegistry reg;
        std::printf("pid %u\n", reg.readDword(orveld::CatalogEntryKey(s.CheckGUID), "PID"));
        // ... and when it is destroyed.
        s.Destroying = true;
        client.RefreshCatalogEntry();
        return 0;
    }
    if (command == "register" && argc == 5) {
        auto s = settingsFor(argv[2], 0);
        orveld::CatalogClient client(s);
        const double first = std::atof(argv[3]);
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            s.LastCheck = first + i;
            client.RegisterInCatalog(true);
        }
        return 0;
    }
    if (command == "owns" && argc == 3) {
        auto s = settingsFor(argv[2], 0);
        std::printf("%s\n", orveld::CatalogClient(s).IsRegisteredHere() ? "yes" : "no");
        return 0;
    }
    return 2;
}
