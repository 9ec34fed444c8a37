#pragma once

// What the index authoring dialog and `quorvtool index write` share: the
// proposed file and folder names, the sizes of the described files and the
// record built from the chosen files. Both write the file with
// replaceFileContents (FileSystem.h), so a reader never sees half of it.
//
// Paths are the operating system's (bytes as the file system holds them);
// published names, versions and notes are 8-bit (Windows-1252) text as in
// IndexFile.h. Plain C++, no Qt.

#include "IndexFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orveld {

// The failure to read a described file's size; the save or write is abandoned.
class FileSizeError : public IndexError {
public:
    FileSizeError() : IndexError("Could not retrieve file size (file not found?).") {}
};

// Everything before the last "/", without it ("/a/b/Setup.exe" gives "/a/b",
// "/Setup.exe" gives "/", "Setup.exe" gives "").
std::string FolderOf(std::string_view path);

// The proposed index name of a setup file: without its extension, then without
// every trailing digit, "-" and ".": MyApp-Setup-2.1.0.exe gives MyApp-Setup,
// setup.exe gives setup.
std::string IndexBaseName(std::string_view fileName);

// Whether an index file name carries a version number ("1.2", "2.0.1") where the
// setup's name has one, and is otherwise the setup's name: "myapp-1.2-setup.xml"
// for "myapp-1.2-setup.exe". No component fetches such an index: a product asks
// for its fixed IndexName + ".xml", the same from release to release.
bool IndexNameCarriesSetupVersion(std::string_view indexFileName, std::string_view setupFileName);

// The folder an index is proposed in: the setup's folder, or its "Output"
// subfolder when there is one (build tools put the setup there).
std::string DefaultFolder(const std::string& setupPath);

// DefaultFolder plus IndexBaseName of the setup's name plus ".xml".
std::string DefaultIndexPath(const std::string& setupPath);

// The folder where the application's own files probably are, from the setup's
// folder: a final "/Output" is removed when the folder name is longer than six
// characters and the first "/Output" in it (case counts) ends the name.
std::string FolderWithoutOutput(const std::string& folder);

// The published portable name proposed for a file name: "latest-" + it, or
// empty for an empty name.
std::string DefaultPortableName(std::string_view fileName);

// The size of a file, opened read-only without locking it out for others;
// nothing for a missing, unreadable or non-regular file and an empty path.
std::optional<std::int64_t> FileSizeOf(const std::string& path);

// What an entry publishes of its file: the size and the SHA-256, both from one
// read, so that they describe the same bytes.
struct FileFacts {
    std::int64_t Size = 0;
    std::string Sha256; // 64 lower-case hexadecimal digits
};
// Opened as FileSizeOf opens it; nothing where FileSizeOf gives nothing or the
// file cannot be read to its end.
std::optional<FileFacts> FileFactsOf(const std::string& path);

// The files and texts an index is made of. The one place that turns them into
// a record: every entry's published facts are read from its file here.
struct IndexSources {
    double Created = 0;
    std::string Version; // published as given

    bool WriteSetup = true;
    std::string SetupName; // published name
    std::string SetupPath; // the file whose size is published

    bool WritePortable = false;
    std::string PortableName;
    std::string PortablePath;

    std::vector<std::string> NotesLines;
};

// The record for sources, with the sizes and digests read now (setup first).
// Throws FileSizeError when a file cannot be read.
IndexFileRecord MakeIndexRecord(const IndexSources& sources);

} // namespace orveld
