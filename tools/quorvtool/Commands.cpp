#include "Command.h"

namespace quorvtool {

const std::vector<Command>& commands() {
    // Built on first use, from main(): every command's definition is initialised by then.
    static const std::vector<Command> all{autoCommand,    channelCommand,  checkCommand,         compareCommand,
                                          indexCommand,   keyCommand,
                                          keygenCommand, listCommand,     markupCommand, pinCommand,
                                          regCommand,    registerCommand, rolloutBucketCommand, skipCommand,   unpinCommand,
                                          unskipCommand, upgradeCommand,  versionCommand};
    return all;
}

} // namespace quorvtool
