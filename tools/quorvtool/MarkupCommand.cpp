// quorvtool markup: shows how the tokenizer cuts a file into items.

#include "Command.h"

#include "HyperParse.h"

#include <fstream>
#include <iostream>
#include <iterator>

namespace quorvtool {

namespace {

// Reads the whole file in binary. Failing to open and a stream error during the read give
// different messages; reaching end of file is expected and not an error.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open '" + path + "'");
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw std::runtime_error("cannot read '" + path + "'");
    return bytes;
}

// Each tokenizer item becomes one JSON line with its tag flag, name, data and parameters in order.
// The output is built in full and written once.
int runMarkup(const Args& a) {
    if (a.size() != 1)
        throw UsageError("markup needs FILE");
    orveld::THyperParse parser;
    parser.Parse(readBytes(a[0]));
    std::string out;
    for (const auto& item : parser.Items()) {
        out += "{\"tag\":";
        out += item.IsTag() ? "true" : "false";
        out += ",\"name\":" + jsonAnsi(item.Name()) + ",\"data\":" + jsonAnsi(item.Data()) + ",\"params\":[";
        for (int i = 0; i < item.ParamCount(); ++i) {
            const auto& p = item.Param(i);
            if (i > 0)
                out += ',';
            out += "{\"raw\":" + jsonAnsi(p.Raw) + ",\"name\":" + jsonAnsi(p.Name) +
                   ",\"value\":" + jsonAnsi(p.Value) + '}';
        }
        out += "]}\n";
    }
    std::cout << out << std::flush;
    return 0;
}

} // namespace

const Command markupCommand{"markup", "markup FILE   (one JSON line per markup item)", runMarkup};

} // namespace quorvtool
