// Read-only access to CD image files (ISO 9660 .iso, CUE/BIN, raw BIN/IMG) through libiso9660,
// and the drives of the table whose root is such a file.
#pragma once

#include "platform/crt.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cdimage {

/// Bytes of data in one CD sector (mode 1, or mode 2 form 1).
constexpr std::uint32_t SECTOR_SIZE = 2048;

/// The largest directory extent read (a CD directory of thousands of entries stays far below),
/// so that a damaged size cannot make the reader allocate the image's size.
constexpr std::uint32_t MAX_DIRECTORY_BYTES = 1024 * 1024;

/// One directory entry of an image.
struct tcEntry {
    std::string name;       ///< the name the game uses: a ";1" version and a trailing '.' dropped,
                            ///< plain ISO 9660 names (no Joliet, no Rock Ridge) in lower case
    std::string onImage;    ///< the name as recorded (for libiso9660's paths)
    bool directory = false; ///< a directory, else a file
    std::uint64_t size = 0; ///< bytes of a file; the extent's bytes of a directory
    std::int64_t time = 0;  ///< recording time, seconds since 1970
    std::uint32_t lsn = 0;  ///< first sector of the extent
};

/// An open image file. Every operation is safe to call from several threads.
class tcImage {
public:
    /// Opens the image at path by its name's ending: ".cue" as a cue sheet (every BIN it names
    /// must exist; the first data track holds the volume), ".bin" and ".img" as raw sectors (2048,
    /// or 2352 with a mode 1 or mode 2 data track), anything else as an ISO 9660 image (raw
    /// sectors tried when it is none). Null with error naming the file and the fault: missing or
    /// not a file, too short, not an image, a cue sheet naming a missing BIN or starting with an
    /// audio track, a volume larger than the file (truncated), a root directory outside the
    /// image or too large.
    static std::unique_ptr<tcImage> Open(const std::string& path, std::string& error);
    ~tcImage();
    tcImage(const tcImage&) = delete;
    tcImage& operator=(const tcImage&) = delete;

    /// The image file's path as given to Open.
    const std::string& Path() const { return path_; }
    /// The volume identifier of the primary volume descriptor, trailing blanks dropped.
    const std::string& Label() const { return label_; }

    /// Finds the entry that components (names below the root) name, each matched without regard
    /// to ASCII case (an exact match wins, else the first alike). An empty list is the root.
    /// 0, or ENOENT (no such name), ENOTDIR (a file on the way), EIO (a damaged image: error
    /// then names the image and the fault).
    int Stat(const std::vector<std::string>& components, tcEntry& out, std::string& error);

    /// The entries of the directory components name, in the image's order, without "." and "..".
    /// Fails as Stat, and with ENOTDIR for a file. A directory holding a name with a separator,
    /// "." or "..", a record pointing outside the image, or a directory that is also another
    /// directory (a loop) fails whole with EIO.
    int List(const std::vector<std::string>& components, std::vector<tcEntry>& out,
             std::string& error);

    /// Opens the file components name as a binary read-only stream (fread, fseek, ftell) that
    /// reads the image in bounded chunks. The stream is the caller's (fclose). Null with errno
    /// (as Stat; EISDIR for a directory) and error set. A read that the image cannot answer
    /// fails with EIO.
    FILE* OpenStream(const std::vector<std::string>& components, std::string& error);

    /// Reads count sectors from lsn into buffer (count * SECTOR_SIZE bytes). False with error
    /// when they lie outside the image or cannot be read.
    bool ReadSectors(std::uint32_t lsn, std::uint32_t count, char* buffer, std::string& error);

private:
    struct tcHandles;
    /// One directory as read: its entries and their indexes by name and by folded name (the
    /// first of those that fold alike).
    struct tcListing {
        std::vector<tcEntry> entries;
        std::unordered_map<std::string, std::size_t> exact;
        std::unordered_map<std::string, std::size_t> folded;
    };
    tcImage() = default;
    int Directory(const std::vector<std::string>& components, std::size_t count, tcEntry& dir,
                  std::string& rawPath, std::string& error);
    int Listing(const std::string& rawPath, const tcEntry& dir, const tcListing*& out,
                std::string& error);
    void OpenDataFile(const std::string& dataPath);
    bool ReadDirect(std::uint32_t lsn, std::uint32_t count, char* buffer);
    /// Why the records of the directory dir cannot be handed to the library, or empty: it reads
    /// each record's fixed part and name without checking that they lie inside the directory.
    std::string RecordsFault(const tcEntry& dir);
    void OpenCookedView();
    bool Cook(std::uint32_t lsn, std::uint32_t count);
    /// The descriptor reading sectors as they are (2048 bytes each, sector 0 at offset 0), or -1.
    int PlainFile() const { return rawFrames_ ? -1 : dataFile_; }
    std::string Fault(const std::string& what) const;
    std::string ExtentFault(const std::string& name, const tcEntry& entry) const;

    std::string path_;
    std::string label_;
    std::unique_ptr<tcHandles> handles_;
    std::uint32_t volumeSectors_ = 0; ///< the volume's size by its descriptor
    std::uint32_t fileSectors_ = 0;   ///< sectors the file (or the data track) holds
    bool rawFrames_ = false;          ///< the file holds 2352-byte raw sectors
    int dataFile_ = -1;               ///< the data read directly, when it lies where expected
    std::uint32_t dataOffset_ = 0;    ///< bytes before a sector's data in its frame
    int cooked_ = -1;                 ///< raw images: the volume's sectors read so far, 2048 each
    std::string cookedPath_;          ///< the name the library opened cooked_ by, once it did
    std::unordered_map<std::uint32_t, std::uint32_t> cookedAt_; ///< lsn -> sectors copied there
    tcEntry root_;
    std::recursive_mutex mutex_;
    std::unordered_map<std::string, tcListing> listings_;        ///< by recorded path
    std::unordered_map<std::uint32_t, std::string> directoryAt_; ///< lsn -> recorded path
    std::size_t cachedEntries_ = 0;
};

/// Whether a name's ending is one of an image file (.iso, .cue, .bin, .img, any case).
bool HasImageEnding(std::string_view path);

/// The name the game uses for a recorded name: "SETUP.EXE;1" -> "SETUP.EXE", "README.;1" ->
/// "README"; other names as they are.
std::string GameName(std::string_view recorded);

// Drives of the process's table whose root is an image file. Their host paths are the image's
// path followed by the names below its root ("/media/game.iso/HALVEN/SETUP.EXE"), which no host
// call can open, so each file operation of the layer asks here first.

/// The open image of the drive whose root is hostRoot, opening it on first use; null when that
/// root is no image file (a directory), or when the image is bad (error then says why).
tcImage* ImageForRoot(const std::string& hostRoot, std::string* error = nullptr);

/// Whether hostPath is the root of, or lies below, a drive of the table whose root is an image.
/// On true, image and components (the names below its root) are set.
bool OnImage(const std::string& hostPath, tcImage** image = nullptr,
             std::vector<std::string>* components = nullptr);

/// Opens hostPath (OnImage true) as crt::fopen does for a binary stream: reading only; a write
/// or update mode fails with EROFS, as on a CD. Null with errno.
FILE* OpenOnImage(const std::string& hostPath, bool write);

/// The length of a stream from OpenOnImage, or -1 when stream is none of them.
std::int64_t ImageStreamLength(FILE* stream);

/// Where the bytes of a stream lie in a host file as they are, for moves inside the kernel.
struct tcPlainExtent {
    int fd = -1;             ///< the image's own descriptor, open while the image is (never close)
    std::uint64_t start = 0; ///< the file offset of the stream's first byte
    std::uint64_t size = 0;  ///< the stream's length
    std::uint64_t position = 0; ///< where the stream reads next, once it holds nothing buffered
};

/// Whether the stream (from OpenStream or OpenOnImage) reads one piece of its image's file as it
/// stands: 2048-byte sectors one after another (an .iso, a MODE1/2048 track), the layout checked
/// when the image opened. False for raw 2352-byte sectors and for any other stream; out is then
/// left alone. The position is the stream's own only after fflush gave back what it read ahead.
bool PlainExtent(FILE* stream, tcPlainExtent& out);

/// Moves the position of a stream from OpenStream on by count bytes, as a move of those bytes
/// past the stream does to a descriptor's offset. The stream must hold nothing buffered (fflush
/// first): a seek through stdio would read the rest of its buffer again. False for any other
/// stream.
bool SkipPlain(FILE* stream, std::uint64_t count);

/// Stats hostPath on its image: 0 or an errno value (ENOENT, ENOTDIR, EIO).
int StatOnImage(const std::string& hostPath, tcEntry& out);

/// The entries of the directory hostPath on its image as a directory search gives them: "." and
/// ".." first, then the image's entries; every entry A_RDONLY, as on a CD. 0 or an errno value
/// (ENOENT, ENOTDIR, EIO).
int ListOnImage(const std::string& hostPath, std::vector<crt::finddata_t>& out);

} // namespace cdimage
