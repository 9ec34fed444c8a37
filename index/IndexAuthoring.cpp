/*
 * Proposes where an index goes and what it is called from a setup file's path, and reads the
 * published facts of the chosen files into an IndexFileRecord. DefaultIndexPath joins
 * DefaultFolder, which prefers an existing "Output" subfolder, with IndexBaseName plus ".xml".
 * FileSizeOf and FileFactsOf open files the same non-blocking way and give nothing for anything
 * but a regular file, and FileFactsOf takes the size and the digest from one read. MakeIndexRecord
 * calls FileFactsOf for the setup and then for the portable file, each only when its Write flag is
 * set, and throws FileSizeError at the first file that cannot be read.
 */
#include "IndexAuthoring.h"

#include "FileSystem.h"
#include "Sha256.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld {

namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty folder gives the bare name, and a folder that already ends in '/' gets no second slash.
std::string joinPath(const std::string& folder, std::string_view name) {
    if (folder.empty())
        return std::string(name);
    return folder.back() == '/' ? folder + std::string(name) : folder + '/' + std::string(name);
}

} // namespace

std::string FolderOf(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // A slash at position 0 keeps the root, so "/Setup.exe" gives "/".
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string IndexBaseName(std::string_view fileName) {
    std::string name = FileNameOf(fileName);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    // "MyApp-Setup-2.1.0.exe" loses ".exe" above and then "-2.1.0" here; a name made only of such
    // characters ends up empty.
    while (!name.empty() && (std::strchr("0123456789-.", name.back()) != nullptr))
        name.pop_back();
    return name;
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The name with every version number ("1.2", "2.0.1") taken out.
std::string withoutVersionNumbers(std::string_view name) {
    std::string out;
    // At each digit, counts the runs of digits joined by dots. Two or more runs are skipped whole,
    // while a lone number keeps only its first digit and the scan goes on from the next one:
    // "myapp-1.2-setup" gives "myapp--setup", and "v2" stays "v2". A dot not followed by a digit
    // ends the number and is kept.
    for (std::size_t i = 0; i < name.size();) {
        std::size_t end = i;
        int parts = 0;
        while (end < name.size() && isDigit(name[end])) {
            while (end < name.size() && isDigit(name[end]))
                ++end;
            ++parts;
            if (end + 1 < name.size() && name[end] == '.' && isDigit(name[end + 1]))
                ++end;
            else
                break;
        }
        if (parts >= 2) {
            i = end;
        } else {
            out += name[i];
            ++i;
        }
    }
    return out;
}

std::string withoutExtension(std::string_view path) {
    std::string name = FileNameOf(path);
    // A dot at position 0 is not taken as an extension, so ".xml" stays whole.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

} // namespace

bool IndexNameCarriesSetupVersion(std::string_view indexFileName, std::string_view setupFileName) {
    const std::string name = withoutExtension(indexFileName);
    const std::string stem = withoutVersionNumbers(name);
    // stem != name requires the index name to have had a version number. The two versions need not
    // agree, so "myapp-1.2-setup.xml" matches "myapp-1.3-setup.exe".
    return stem != name && stem == withoutVersionNumbers(withoutExtension(setupFileName));
}

std::string DefaultFolder(const std::string& setupPath) {
    const std::string folder = FolderOf(setupPath);
    // A setup path with no folder is checked against ".", but the folder proposed is then the
    // relative "Output", or the empty folder when there is no such subfolder.
    const std::string output = joinPath(folder.empty() ? std::string(".") : folder, "Output");
    if (isDirectory(output))
        return folder.empty() ? std::string("Output") : output;
    return folder;
}

std::string DefaultIndexPath(const std::string& setupPath) {
    return joinPath(DefaultFolder(setupPath), IndexBaseName(FileNameOf(setupPath)) + ".xml");
}

std::string FolderWithoutOutput(const std::string& folder) {
    constexpr std::string_view Output = "/Output";
    const auto at = folder.find(Output);
    // Only the first "/Output" is tested: "/a/Output" gives "/a", "/a/Output/b/Output" is returned
    // unchanged, and "/Output" gives the empty string.
    if (folder.size() > 6 && at != std::string::npos && at + Output.size() == folder.size())
        return folder.substr(0, at);
    return folder;
}

std::string DefaultPortableName(std::string_view fileName) {
    return fileName.empty() ? std::string() : "latest-" + std::string(fileName);
}

std::optional<std::int64_t> FileSizeOf(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    // Non-blocking, so that a FIFO cannot hang the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // The size comes from fstat on the opened descriptor, so the file checked is the file that was
    // opened.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

std::optional<FileFacts> FileFactsOf(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<FileFacts> facts;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        Sha256 hasher;
        std::int64_t size = 0;
        std::array<char, 64 * 1024> buf;
        ssize_t n;
        // Reads in 64 KiB blocks until end of file and retries a read interrupted by a signal; any
        // other read error leaves n negative and ends the loop.
        while ((n = ::read(fd, buf.data(), buf.size())) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) {
                hasher.Update(buf.data(), static_cast<std::size_t>(n));
                size += n;
            }
        }
        // Facts exist only when the read reached end of file. The size is the count of bytes
        // hashed, not st_size, so it describes the same bytes as the digest.
        if (n == 0)
            facts = FileFacts{size, Sha256Hex(hasher.Final())};
    }
    ::close(fd);
    return facts;
}

IndexFileRecord MakeIndexRecord(const IndexSources& sources) {
    const auto factsOf = [](const std::string& path) {
        const auto facts = FileFactsOf(path);
        if (!facts)
            throw FileSizeError();
        return *facts;
    };
    IndexFileRecord record;
    record.Created = sources.Created;
    record.Version = sources.Version;
    record.WriteSetup = sources.WriteSetup;
    if (sources.WriteSetup) {
        // The setup is read first, so when both files are missing the error comes from the setup;
        // the fields of an entry that is not written keep their defaults.
        const FileFacts facts = factsOf(sources.SetupPath);
        record.SetupName = sources.SetupName;
        record.SetupSize = facts.Size;
        record.SetupSha256 = facts.Sha256;
    }
    record.WritePortable = sources.WritePortable;
    if (sources.WritePortable) {
        const FileFacts facts = factsOf(sources.PortablePath);
        record.PortableName = sources.PortableName;
        record.PortableSize = facts.Size;
        record.PortableSha256 = facts.Sha256;
    }
    record.NotesLines = sources.NotesLines;
    return record;
}

} // namespace orveld
