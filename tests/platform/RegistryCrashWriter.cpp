// A store writer for the crash test: registry_crash_writer STORE RUN performs
// the operations of RegistryCrashOps.h one after another, reopening the store
// every few operations, and after each write has returned writes the
// operation's number and a line end to standard output with one write(2): what
// the test reads from the pipe is what the store acknowledged. It runs until it
// is killed (or after many operations, so that it can never run away).

#include "RegistryCrashOps.h"
#include "UserRegistry.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

using namespace crashtest;

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string path = argv[1];
    const int run = std::atoi(argv[2]);
    const std::string key = runKey(run);
    std::unique_ptr<orveld::UserRegistry> reg;
    for (int i = 0; i < 100000; ++i) {
        if (i % 7 == 0)
            reg.reset(), reg = std::make_unique<orveld::UserRegistry>(path);
        switch (opOf(i)) {
        case Op::String:
            reg->writeString(key, stringName(i), payload(run, i));
            break;
        case Op::Pair: {
            orveld::UserRegistry::WriteTransaction t(*reg);
            reg->writeDword(key, dwordName(i), static_cast<std::uint32_t>(i));
            reg->writeBinary(key, binaryName(i), payload(run, i));
            t.commit();
            break;
        }
        case Op::LaterDate:
            reg->writeLaterDate(SharedKey, DateName, dateOf(run, i));
            break;
        case Op::Delete:
            reg->deleteValue(key, stringName(deletedBy(i)));
            break;
        }
        const std::string ack = std::to_string(i) + "\n";
        if (::write(1, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size()))
            return 1;
    }
    return 0;
}
