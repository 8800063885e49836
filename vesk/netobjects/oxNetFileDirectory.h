#pragma once
// The directory that the file kinds of the protocol read from and write to, given by
// whoever registers them. A file name from the peer is taken only when it is relative,
// has no ".." segment and resolves (links followed) to a path inside the directory.

#include <string>

class oxNetFileDirectory {
public:
    static constexpr const char* kRefusedText = "Access to the file \"$f\" is not allowed.";

    explicit oxNetFileDirectory(std::string inDirectory) : itsDirectory(std::move(inDirectory)) {}

    const std::string& getDirectory() const { return itsDirectory; }
    // The resolved path of the name, or empty when the name is refused (also when the
    // directory itself does not exist). A path that does not exist yet is resolved as
    // far as it exists.
    std::string resolve(const std::string& inName) const;
    // The file open under the descriptor lies inside the directory: the check after the
    // open, so that no link or rename between resolve and open leads elsewhere.
    bool holds(int inDescriptor) const;

private:
    std::string itsDirectory;
};
