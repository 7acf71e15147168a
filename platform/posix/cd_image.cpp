// The CD image reader over libiso9660 and libcdio: volumes, directories and file streams.
#include "platform/posix/cd_image.h"

#include <cdio/bytesex.h>
#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cdimage {

struct tcImage::tcHandles {
    iso9660_t* iso = nullptr; ///< the data: an .iso, a raw image, or a cue sheet's data track
    ~tcHandles() {
        if (iso)
            iso9660_close(iso);
    }
};

namespace {

// A raw CD sector: 12 sync bytes, 4 header bytes (the mode in the last), then the data.
constexpr std::uint32_t RAW_SECTOR_SIZE = 2352;
constexpr unsigned char SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// The primary volume descriptor is sector 16; an image holds at least that and the terminator.
constexpr std::uint64_t MIN_IMAGE_SECTORS = 18;
// How far into a raw image the volume descriptor may be searched for.
constexpr std::uint16_t RAW_SEARCH_BYTES = 64;
// Directory listings kept before the cache starts again (a CD has a few hundred).
constexpr std::size_t MAX_CACHED_ENTRIES = 100000;
// A cue sheet is a short text.
constexpr std::size_t MAX_CUE_BYTES = std::size_t{64} * 1024;
// Sectors after the primary volume descriptor that a raw image's view copies for the other
// descriptors (Joliet's, the terminator): a CD has a handful.
constexpr std::uint32_t MAX_DESCRIPTORS = 32;
// Sectors one stream reads ahead.
constexpr std::uint32_t STREAM_SECTORS = 64;

// libcdio reports damage through its log; the reader states its own errors instead.
void QuietLog(cdio_log_level_t, const char*) {}

void SilenceLibrary() {
    cdio_log_set_handler(QuietLog);
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameWithoutCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

std::string Ending(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ending(path.substr(dot));
    for (char& c : ending)
        c = Lower(c);
    return ending;
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// What the installer needs of a cue sheet (the CDRWIN format): the files it names and where its
// first track (the data track that holds the volume) lies.
struct tcCue {
    std::vector<std::string> files; ///< every FILE, as written
    std::string dataFile;           ///< the FILE holding the first track
    std::string firstMode;          ///< the first TRACK's type: "MODE1/2352", "AUDIO", ...
    long dataStart = -1;            ///< its INDEX 01, in frames from the file's start
    long dataEnd = -1;              ///< where the next track of that file starts; -1: at its end
};

// "mm:ss:ff" in frames (75 a second), or -1.
long Frames(std::string_view text) {
    unsigned m = 0, s = 0, f = 0;
    char tail = 0;
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%u:%u:%u%c", &m, &s, &f, &tail) != 3 || s > 59 || f > 74)
        return -1;
    return static_cast<long>((m * 60 + s) * 75 + f);
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r'))
            ++pos;
        if (pos >= line.size())
            break;
        std::size_t end;
        if (line[pos] == '"') {
            end = line.find('"', pos + 1);
            words.push_back(line.substr(pos + 1, (end == line.npos ? line.size() : end) - pos - 1));
            pos = end == line.npos ? line.size() : end + 1;
            continue;
        }
        end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
            ++end;
        words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

tcCue ParseCue(const std::string& text) {
    tcCue cue;
    int tracks = 0;
    bool inDataFile = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::vector<std::string_view> words =
            Words(std::string_view(text.data() + pos, end - pos));
        pos = end + 1;
        if (words.size() < 2)
            continue;
        if (SameWithoutCase(words[0], "FILE")) {
            cue.files.emplace_back(words[1]);
            inDataFile = false;
        } else if (SameWithoutCase(words[0], "TRACK") && words.size() >= 3 && !cue.files.empty()) {
            if (++tracks == 1) {
                cue.dataFile = cue.files.back();
                cue.firstMode = std::string(words[2]);
                inDataFile = true;
            } else if (tracks == 2 && inDataFile) {
                cue.dataEnd = -2; // the next INDEX gives it
            }
        } else if (SameWithoutCase(words[0], "INDEX") && words.size() >= 3) {
            const long at = Frames(words[2]);
            if (tracks == 1 && cue.dataStart < 0 && words[1] == "01")
                cue.dataStart = at;
            else if (tracks == 2 && cue.dataEnd == -2)
                cue.dataEnd = at;
        }
    }
    if (cue.dataEnd == -2)
        cue.dataEnd = -1;
    return cue;
}

std::string ReadSmallFile(const std::string& path, std::size_t limit, bool& tooLarge) {
    std::ifstream in(path, std::ios::binary);
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    tooLarge = text.size() > limit;
    return text;
}

bool StartsWithSync(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[sizeof SYNC] = {};
    in.read(head, sizeof head);
    return in.gcount() == sizeof head && std::memcmp(head, SYNC, sizeof SYNC) == 0;
}

std::int64_t Seconds(const struct tm& when) {
    struct tm copy = when;
    const time_t seconds = timegm(&copy);
    return seconds == static_cast<time_t>(-1) ? 0 : static_cast<std::int64_t>(seconds);
}

std::uint32_t SectorsOf(std::uint64_t bytes) {
    return static_cast<std::uint32_t>((bytes + SECTOR_SIZE - 1) / SECTOR_SIZE);
}

// Frees a libcdio list of iso9660_stat_t; the library asserts on a null list.
struct tcStatList {
    CdioList_t* list = nullptr;
    ~tcStatList() {
        if (list)
            iso9660_filelist_free(list);
    }
};

// A stream over one file's extent.
struct tcStream {
    tcImage* image = nullptr;
    FILE* file = nullptr; ///< the stream over this cookie, for its entry in StreamLengths
    std::uint32_t lsn = 0;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    std::uint32_t bufferLsn = 0;   ///< first sector held in buffer
    std::uint32_t bufferCount = 0; ///< sectors held
    std::unique_ptr<char[]> buffer{new char[std::size_t{STREAM_SECTORS} * SECTOR_SIZE]};
};

std::mutex& StreamsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Every open stream: its cookie, and its extent in its image's file (fd -1 when it does not lie
// there as it is).
struct tcOpenStream {
    tcStream* stream = nullptr;
    tcPlainExtent extent;
};

std::unordered_map<FILE*, tcOpenStream>& OpenStreams() {
    static std::unordered_map<FILE*, tcOpenStream> streams;
    return streams;
}

ssize_t ReadStream(void* cookie, char* out, size_t size) {
    auto* stream = static_cast<tcStream*>(cookie);
    size_t done = 0;
    while (done < size && stream->position < stream->size) {
        const auto sector = static_cast<std::uint32_t>(stream->position / SECTOR_SIZE);
        if (sector < stream->bufferLsn || sector >= stream->bufferLsn + stream->bufferCount) {
            const std::uint32_t left = SectorsOf(stream->size) - sector;
            const std::uint32_t count = std::min(left, STREAM_SECTORS);
            std::string error;
            if (!stream->image->ReadSectors(stream->lsn + sector, count, stream->buffer.get(),
                                            error)) {
                stream->bufferCount = 0;
                if (done > 0)
                    break;
                errno = EIO;
                return -1;
            }
            stream->bufferLsn = sector;
            stream->bufferCount = count;
        }
        const std::uint64_t offset =
            stream->position - static_cast<std::uint64_t>(stream->bufferLsn) * SECTOR_SIZE;
        const std::uint64_t held = static_cast<std::uint64_t>(stream->bufferCount) * SECTOR_SIZE;
        const std::uint64_t take =
            std::min<std::uint64_t>({size - done, held - offset, stream->size - stream->position});
        std::memcpy(out + done, stream->buffer.get() + offset, take);
        done += take;
        stream->position += take;
    }
    return static_cast<ssize_t>(done);
}

int SeekStream(void* cookie, off64_t* offset, int whence) {
    auto* stream = static_cast<tcStream*>(cookie);
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<std::int64_t>(stream->position);
    else if (whence == SEEK_END)
        base = static_cast<std::int64_t>(stream->size);
    else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    const std::int64_t target = base + *offset;
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    stream->position = static_cast<std::uint64_t>(target);
    *offset = target;
    return 0;
}

int CloseStream(void* cookie) {
    auto* stream = static_cast<tcStream*>(cookie);
    {
        std::lock_guard<std::mutex> lock(StreamsMutex());
        OpenStreams().erase(stream->file);
    }
    delete stream;
    return 0;
}

} // namespace

bool HasImageEnding(std::string_view path) {
    const std::string ending = Ending(path);
    return ending == ".iso" || ending == ".cue" || ending == ".bin" || ending == ".img";
}

std::string GameName(std::string_view recorded) {
    if (const std::size_t semicolon = recorded.rfind(';');
        semicolon != std::string_view::npos && semicolon + 1 < recorded.size() &&
        recorded.find_first_not_of("0123456789", semicolon + 1) == std::string_view::npos)
        recorded = recorded.substr(0, semicolon);
    if (recorded.size() > 1 && recorded.back() == '.')
        recorded.remove_suffix(1);
    return std::string(recorded);
}

tcImage::~tcImage() {
    handles_.reset();
    if (cooked_ >= 0)
        ::close(cooked_);
    if (dataFile_ >= 0)
        ::close(dataFile_);
}

std::string tcImage::Fault(const std::string& what) const {
    return path_ + ": " + what;
}

std::string tcImage::ExtentFault(const std::string& name, const tcEntry& entry) const {
    const std::uint64_t end = static_cast<std::uint64_t>(entry.lsn) + SectorsOf(entry.size);
    if (end <= fileSectors_)
        return {};
    if (end <= volumeSectors_)
        return Fault("the image is truncated: '" + name + "' lies at sectors " +
                     std::to_string(entry.lsn) + " to " + std::to_string(end - 1) +
                     ", but the file holds only " + std::to_string(fileSectors_) + " sectors");
    return Fault("the directory record of '" + name + "' points outside the image (sector " +
                 std::to_string(entry.lsn) + ", " + std::to_string(entry.size) +
                 " bytes; the image has " + std::to_string(volumeSectors_) + " sectors)");
}

std::unique_ptr<tcImage> tcImage::Open(const std::string& path, std::string& error) {
    SilenceLibrary();
    std::unique_ptr<tcImage> image(new tcImage);
    image->path_ = path;
    image->handles_ = std::make_unique<tcHandles>();
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        error = image->Fault(std::strerror(errno));
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = image->Fault("not an image file (not a regular file)");
        return nullptr;
    }
    // A file that cannot be read says so, rather than that it holds no volume.
    if (const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); probe < 0) {
        error = image->Fault(std::strerror(errno));
        return nullptr;
    } else {
        ::close(probe);
    }
    const std::string ending = Ending(path);
    std::string dataPath = path;
    long dataFrames = -1; // the sectors of the data track when a cue sheet ends it
    if (ending == ".cue") {
        bool tooLarge = false;
        const tcCue cue = ParseCue(ReadSmallFile(path, MAX_CUE_BYTES, tooLarge));
        if (tooLarge || cue.files.empty()) {
            error = image->Fault("not a cue sheet (no FILE line)");
            return nullptr;
        }
        for (const std::string& file : cue.files) {
            const std::string bin = file[0] == '/' ? file : ParentOf(path) + "/" + file;
            if (::stat(bin.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                error = image->Fault("the cue sheet names '" + file + "', which is missing (" +
                                     bin + ")");
                return nullptr;
            }
        }
        const std::string mode = cue.firstMode;
        if (!SameWithoutCase(mode, "MODE1/2352") && !SameWithoutCase(mode, "MODE2/2352") &&
            !SameWithoutCase(mode, "MODE1/2048")) {
            error = image->Fault("the first track is no data track (" +
                                 (mode.empty() ? std::string("no TRACK line") : mode) + ")");
            return nullptr;
        }
        if (cue.dataStart != 0) {
            error = image->Fault("the data track does not start its file (INDEX 01 00:00:00)");
            return nullptr;
        }
        dataPath = cue.dataFile[0] == '/' ? cue.dataFile : ParentOf(path) + "/" + cue.dataFile;
        dataFrames = cue.dataEnd;
        ::stat(dataPath.c_str(), &info);
    }
    const bool sync = StartsWithSync(dataPath);
    const bool raw = ending == ".bin" || ending == ".img" || ending == ".cue" || sync;
    const std::uint64_t frame = sync ? RAW_SECTOR_SIZE : SECTOR_SIZE;
    std::uint64_t sectors = static_cast<std::uint64_t>(info.st_size) / frame;
    if (dataFrames >= 0)
        sectors = std::min<std::uint64_t>(sectors, static_cast<std::uint64_t>(dataFrames));
    if (sectors < MIN_IMAGE_SECTORS && dataFrames < 0) {
        error = image->Fault("too short to be a CD image (" + std::to_string(info.st_size) +
                             " bytes; the volume descriptor is at sector 16)");
        return nullptr;
    }
    image->fileSectors_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, UINT32_MAX));
    image->rawFrames_ = sync;
    iso9660_t* iso = raw ? nullptr : iso9660_open_ext(dataPath.c_str(), ISO_EXTENSION_ALL);
    if (!iso)
        iso = iso9660_open_fuzzy_ext(dataPath.c_str(), ISO_EXTENSION_ALL, RAW_SEARCH_BYTES);
    if (!iso) {
        error = image->Fault("not a CD image (no ISO 9660 volume descriptor)");
        return nullptr;
    }
    image->handles_->iso = iso;
    image->OpenDataFile(dataPath);
    image->OpenCookedView();
    iso = image->handles_->iso;
    iso9660_pvd_t pvd;
    if (!iso9660_ifs_read_pvd(iso, &pvd)) {
        error = image->Fault("not a CD image (no primary volume descriptor)");
        return nullptr;
    }
    const int space = iso9660_get_pvd_space_size(&pvd);
    image->volumeSectors_ = space > 0 ? static_cast<std::uint32_t>(space) : 0;
    if (image->volumeSectors_ > image->fileSectors_) {
        error = image->Fault("the image is truncated: its volume has " +
                             std::to_string(image->volumeSectors_) + " sectors, " +
                             (dataFrames >= 0 ? "the data track holds " : "the file holds ") +
                             std::to_string(image->fileSectors_));
        return nullptr;
    }
    if (char* id = iso9660_get_volume_id(&pvd)) {
        image->label_ = id;
        std::free(id);
    }
    while (!image->label_.empty() && image->label_.back() == ' ')
        image->label_.pop_back();
    image->root_.name = image->root_.onImage = "/";
    image->root_.directory = true;
    image->root_.lsn = static_cast<std::uint32_t>(iso9660_get_root_lsn(&pvd));
    image->root_.size = from_733(pvd.root_directory_record.size);
    if (const std::string fault = image->ExtentFault("/", image->root_); !fault.empty()) {
        error = fault;
        return nullptr;
    }
    image->directoryAt_[image->root_.lsn] = "/";
    return image;
}

bool tcImage::ReadSectors(std::uint32_t lsn, std::uint32_t count, char* buffer,
                          std::string& error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (static_cast<std::uint64_t>(lsn) + count > fileSectors_) {
        error = Fault("sectors " + std::to_string(lsn) + " to " + std::to_string(lsn + count - 1) +
                      " lie outside the image");
        return false;
    }
    if (dataFile_ >= 0) {
        if (ReadDirect(lsn, count, buffer))
            return true;
        error = Fault("cannot read sectors " + std::to_string(lsn) + " to " +
                      std::to_string(lsn + count - 1) + " (truncated or unreadable)");
        return false;
    }
    // libiso9660 reads several raw sectors as if they were packed 2048-byte ones, so raw
    // images are read one sector at a time.
    const std::uint32_t step = rawFrames_ ? 1 : count;
    bool read = true;
    for (std::uint32_t done = 0; read && done < count; done += step) {
        const long want = static_cast<long>(step) * SECTOR_SIZE;
        read =
            iso9660_iso_seek_read(handles_->iso, buffer + std::size_t{done} * SECTOR_SIZE,
                                  static_cast<lsn_t>(lsn + done), static_cast<long>(step)) == want;
    }
    if (!read)
        error = Fault("cannot read sectors " + std::to_string(lsn) + " to " +
                      std::to_string(lsn + count - 1) + " (truncated or unreadable)");
    return read;
}

// File data is read with pread straight into the caller's buffer: libiso9660 reads through a
// stdio stream of its own, one more copy of every byte. The data is taken to lie in the plain
// layout (2048-byte sectors, or 2352-byte frames with the mode's header before the data) only
// when sector 16 read that way is the one the library found.
void tcImage::OpenDataFile(const std::string& dataPath) {
    const int fd = ::open(dataPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::uint32_t offset = 0;
    if (rawFrames_) {
        unsigned char header[16];
        if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
            ::close(fd);
            return;
        }
        offset = header[15] == 2 ? 24 : 16; // mode 2 form 1 has an 8-byte subheader
    }
    std::string mine(SECTOR_SIZE, '\0');
    std::string library(SECTOR_SIZE, '\0');
    dataFile_ = fd;
    dataOffset_ = offset;
    const bool same = ReadDirect(16, 1, mine.data()) &&
                      iso9660_iso_seek_read(handles_->iso, library.data(), 16, 1) ==
                          static_cast<long>(SECTOR_SIZE) &&
                      mine == library;
    if (!same) {
        ::close(fd);
        dataFile_ = -1;
    }
}

// libiso9660 reads a directory of several sectors in one read, which in a raw image takes the
// frames' headers for data: a directory past its first sector is garbage. The library reads a
// raw image's volume from a view of its own instead, a sparse file in memory with 2048-byte
// sectors, into which the descriptors and every directory are copied before it reads them.
void tcImage::OpenCookedView() {
    if (!rawFrames_ || dataFile_ < 0 || fileSectors_ <= 16)
        return;
    const int view = ::memfd_create("hminstall-cd-view", MFD_CLOEXEC);
    if (view < 0)
        return;
    if (::ftruncate(view, static_cast<off_t>(std::uint64_t{fileSectors_} * SECTOR_SIZE)) != 0) {
        ::close(view);
        return;
    }
    cooked_ = view;
    const std::uint32_t descriptors = std::min<std::uint32_t>(fileSectors_ - 16, MAX_DESCRIPTORS);
    const std::string path = "/proc/self/fd/" + std::to_string(view);
    iso9660_t* iso =
        Cook(16, descriptors) ? iso9660_open_ext(path.c_str(), ISO_EXTENSION_ALL) : nullptr;
    if (!iso) {
        ::close(cooked_);
        cooked_ = -1;
        cookedAt_.clear();
        return;
    }
    iso9660_close(handles_->iso);
    handles_->iso = iso;
    cookedPath_ = path;
}

bool tcImage::Cook(std::uint32_t lsn, std::uint32_t count) {
    if (cooked_ < 0 || count == 0)
        return true;
    if (const auto done = cookedAt_.find(lsn); done != cookedAt_.end() && done->second >= count)
        return true;
    if (static_cast<std::uint64_t>(lsn) + count > fileSectors_)
        return false;
    std::unique_ptr<char[]> sectors(new char[std::size_t{count} * SECTOR_SIZE]);
    const std::size_t bytes = std::size_t{count} * SECTOR_SIZE;
    if (!ReadDirect(lsn, count, sectors.get()) ||
        ::pwrite(cooked_, sectors.get(), bytes,
                 static_cast<off_t>(std::uint64_t{lsn} * SECTOR_SIZE)) !=
            static_cast<ssize_t>(bytes))
        return false;
    cookedAt_[lsn] = count;
    // The library's stream reads far ahead and keeps what it read: sectors copied after it read
    // past them would stay zeros to it, so it reads on from a fresh handle.
    if (!cookedPath_.empty()) {
        iso9660_t* fresh = iso9660_open_ext(cookedPath_.c_str(), ISO_EXTENSION_ALL);
        if (!fresh)
            return false;
        iso9660_close(handles_->iso);
        handles_->iso = fresh;
    }
    return true;
}

bool tcImage::ReadDirect(std::uint32_t lsn, std::uint32_t count, char* buffer) {
    const std::uint64_t frame = rawFrames_ ? RAW_SECTOR_SIZE : SECTOR_SIZE;
    if (!rawFrames_) {
        const std::size_t want = std::size_t{count} * SECTOR_SIZE;
        return ::pread(dataFile_, buffer, want, static_cast<off_t>(lsn * frame)) ==
               static_cast<ssize_t>(want);
    }
    char raw[RAW_SECTOR_SIZE * 16];
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t step = std::min<std::uint32_t>(count - done, 16);
        const std::size_t want = std::size_t{step} * RAW_SECTOR_SIZE;
        if (::pread(dataFile_, raw, want, static_cast<off_t>((lsn + done) * frame)) !=
            static_cast<ssize_t>(want))
            return false;
        for (std::uint32_t i = 0; i < step; ++i)
            std::memcpy(buffer + std::size_t{done + i} * SECTOR_SIZE,
                        raw + std::size_t{i} * RAW_SECTOR_SIZE + dataOffset_, SECTOR_SIZE);
        done += step;
    }
    return true;
}

std::string tcImage::RecordsFault(const tcEntry& dir) {
    // A record: its length, fixed fields up to the name's length at 32, the name from 33. A zero
    // length is padding, which the library passes over one byte at a time.
    constexpr std::size_t FIXED = 33;
    const std::uint32_t sectors = SectorsOf(dir.size);
    if (static_cast<std::uint64_t>(dir.lsn) + sectors > fileSectors_)
        return "runs past the end of the image";
    std::vector<unsigned char> bytes(std::size_t{sectors} * SECTOR_SIZE);
    if (sectors != 0 && !ReadDirect(dir.lsn, sectors, reinterpret_cast<char*>(bytes.data())))
        return "cannot be read";
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = bytes[at];
        if (length == 0) {
            ++at;
            continue;
        }
        if (length < FIXED || at + length > bytes.size())
            return "holds a record of " + std::to_string(length) + " bytes at byte " +
                   std::to_string(at) + " that does not fit";
        if (FIXED + bytes[at + 32] > length)
            return "holds a record at byte " + std::to_string(at) + " whose name runs past it";
        at += length;
    }
    return "";
}

// The listing of the directory at rawPath (recorded names, "/" separated, ending in "/"),
// read once and checked whole.
int tcImage::Listing(const std::string& rawPath, const tcEntry& dir, const tcListing*& out,
                     std::string& error) {
    if (const auto cached = listings_.find(rawPath); cached != listings_.end()) {
        out = &cached->second;
        return 0;
    }
    if (dir.size > MAX_DIRECTORY_BYTES) {
        error = Fault("the directory '" + rawPath + "' claims " + std::to_string(dir.size) +
                      " bytes, more than a CD directory holds");
        return EIO;
    }
    if (const std::string fault = RecordsFault(dir); !fault.empty()) {
        error = Fault("the directory '" + rawPath + "' " + fault + " (damaged)");
        return EIO;
    }
    tcStatList list;
    if (Cook(dir.lsn, SectorsOf(dir.size)))
        list.list = iso9660_ifs_readdir(handles_->iso, rawPath.c_str());
    if (!list.list) {
        error = Fault("cannot read the directory '" + rawPath + "' (damaged or truncated)");
        return EIO;
    }
    const bool joliet = iso9660_ifs_get_joliet_level(handles_->iso) != 0;
    std::vector<tcEntry> entries;
    std::size_t index = 0;
    for (CdioListNode_t* node = _cdio_list_begin(list.list); node;
         node = _cdio_list_node_next(node), ++index) {
        const auto* stat = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node));
        if (!stat)
            continue;
        const std::string recorded = stat->filename;
        // The first two records are the directory itself and its parent.
        if (index < 2 && (recorded == "." || recorded == ".."))
            continue;
        tcEntry entry;
        entry.onImage = recorded;
        entry.name = GameName(recorded);
        // Plain ISO 9660 names are shown in lower case, as Linux mounts such a CD (map=normal),
        // so that an install from the image names its files as one from the mounted CD.
        if (!joliet && stat->rr.b3_rock != yep)
            for (char& c : entry.name)
                c = Lower(c);
        entry.directory = stat->type == iso9660_stat_s::_STAT_DIR;
        entry.size = stat->size;
        entry.lsn = static_cast<std::uint32_t>(stat->lsn);
        entry.time = Seconds(stat->tm);
        if (entry.name.empty() || entry.name == "." || entry.name == ".." ||
            entry.name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
            error = Fault("the directory '" + rawPath + "' holds a bad name '" + recorded +
                          "' (empty, a separator, '.' or '..')");
            return EIO;
        }
        if (std::string fault = ExtentFault(rawPath + recorded, entry); !fault.empty()) {
            error = std::move(fault);
            return EIO;
        }
        if (entry.directory) {
            const std::string childPath = rawPath + recorded + "/";
            const auto [at, added] = directoryAt_.try_emplace(entry.lsn, childPath);
            if (!added && at->second != childPath) {
                error = Fault("directory loop: '" + childPath + "' is the directory '" +
                              at->second + "' again");
                return EIO;
            }
        }
        entries.push_back(std::move(entry));
    }
    if (cachedEntries_ + entries.size() > MAX_CACHED_ENTRIES) {
        listings_.clear();
        cachedEntries_ = 0;
    }
    cachedEntries_ += entries.size();
    // Names that come out alike once the version is dropped ("SOUND.;1" beside the directory
    // "SOUND", or "A;2" before "A;1") keep the first entry, the highest version by the
    // standard's order: a later one could never be reached by its name.
    tcListing& listing = listings_[rawPath];
    for (tcEntry& entry : entries) {
        if (!listing.exact.try_emplace(entry.name, listing.entries.size()).second)
            continue;
        std::string folded = entry.name;
        for (char& c : folded)
            c = Lower(c);
        listing.folded.try_emplace(std::move(folded), listing.entries.size());
        listing.entries.push_back(std::move(entry));
    }
    out = &listing;
    return 0;
}

// Walks the first count components from the root: dir is the entry reached and rawPath its
// recorded path ending in "/" when it is a directory.
int tcImage::Directory(const std::vector<std::string>& components, std::size_t count, tcEntry& dir,
                       std::string& rawPath, std::string& error) {
    dir = root_;
    rawPath = "/";
    for (std::size_t i = 0; i < count; ++i) {
        if (!dir.directory) {
            error = Fault("'" + rawPath + "' is a file, not a directory");
            return ENOTDIR;
        }
        const tcListing* listing = nullptr;
        if (const int failure = Listing(rawPath, dir, listing, error))
            return failure;
        auto found = listing->exact.find(components[i]);
        if (found == listing->exact.end()) {
            std::string folded = components[i];
            for (char& c : folded)
                c = Lower(c);
            found = listing->folded.find(folded);
            if (found == listing->folded.end()) {
                error = Fault("no '" + components[i] + "' in the directory '" + rawPath + "'");
                return ENOENT;
            }
        }
        const tcEntry* match = &listing->entries[found->second];
        dir = *match;
        rawPath += match->onImage;
        if (dir.directory)
            rawPath += '/';
    }
    return 0;
}

int tcImage::Stat(const std::vector<std::string>& components, tcEntry& out, std::string& error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string rawPath;
    return Directory(components, components.size(), out, rawPath, error);
}

int tcImage::List(const std::vector<std::string>& components, std::vector<tcEntry>& out,
                  std::string& error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    tcEntry dir;
    std::string rawPath;
    if (const int failure = Directory(components, components.size(), dir, rawPath, error))
        return failure;
    if (!dir.directory)
        return ENOTDIR;
    const tcListing* listing = nullptr;
    if (const int failure = Listing(rawPath, dir, listing, error))
        return failure;
    out = listing->entries;
    return 0;
}

FILE* tcImage::OpenStream(const std::vector<std::string>& components, std::string& error) {
    tcEntry entry;
    if (const int failure = Stat(components, entry, error)) {
        errno = failure;
        return nullptr;
    }
    if (entry.directory) {
        error = Fault("'" + entry.onImage + "' is a directory, not a file");
        errno = EISDIR;
        return nullptr;
    }
    auto stream = std::make_unique<tcStream>();
    stream->image = this;
    stream->lsn = entry.lsn;
    stream->size = entry.size;
    const cookie_io_functions_t functions{ReadStream, nullptr, SeekStream, CloseStream};
    FILE* file = fopencookie(stream.get(), "rb", functions);
    if (!file)
        return nullptr;
    std::lock_guard<std::mutex> lock(StreamsMutex());
    tcOpenStream& open = OpenStreams()[file];
    open.stream = stream.release();
    open.stream->file = file;
    open.extent.fd = PlainFile();
    open.extent.start = std::uint64_t{entry.lsn} * SECTOR_SIZE;
    open.extent.size = entry.size;
    return file;
}

std::int64_t ImageStreamLength(FILE* stream) {
    std::lock_guard<std::mutex> lock(StreamsMutex());
    const auto found = OpenStreams().find(stream);
    return found == OpenStreams().end() ? -1 : static_cast<std::int64_t>(found->second.extent.size);
}

bool PlainExtent(FILE* stream, tcPlainExtent& out) {
    std::lock_guard<std::mutex> lock(StreamsMutex());
    const auto found = OpenStreams().find(stream);
    if (found == OpenStreams().end() || found->second.extent.fd < 0)
        return false;
    out = found->second.extent;
    out.position = found->second.stream->position;
    return true;
}

bool SkipPlain(FILE* stream, std::uint64_t count) {
    std::lock_guard<std::mutex> lock(StreamsMutex());
    const auto found = OpenStreams().find(stream);
    if (found == OpenStreams().end())
        return false;
    found->second.stream->position += count;
    return true;
}

} // namespace cdimage
