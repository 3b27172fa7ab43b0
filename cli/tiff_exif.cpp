#include "cli/tiff_exif.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "cli/resolution_units.h"

namespace rawcli {
namespace {

// The tags of a TIFF file's first IFD that describe the photograph rather than lay out its
// pixels, and so belong to its EXIF: everything else there (sizes, strips, compression, the
// resolution, the profile) is the encoder's to write.
constexpr uint16_t kMake = 0x10F, kModel = 0x110, kOrientation = 0x112, kSoftware = 0x131,
                   kDateTime = 0x132, kArtist = 0x13B, kHostComputer = 0x13C, kCopyright = 0x8298,
                   kRating = 0x4746, kRatingPercent = 0x4749;
constexpr uint16_t kExifIfd = 0x8769, kGpsIfd = 0x8825, kInteropIfd = 0xA005;
constexpr uint16_t kXResolution = 0x11A, kYResolution = 0x11B, kResolutionUnitTag = 0x128;
constexpr uint16_t kDescriptive[] = {kMake,     kModel,         kOrientation,  kSoftware,
                                     kDateTime, kArtist,        kHostComputer, kCopyright,
                                     kRating,   kRatingPercent, kExifIfd,      kGpsIfd};

constexpr uint16_t kShort = 3, kLong = 4, kRational = 5, kIfdType = 13;

// Bounds on what a hostile structure can make us read: EXIF blocks are kilobytes, a maker
// note rarely more than a few hundred.
constexpr uint32_t kMaxEntries = 1000;
constexpr uint64_t kMaxValueBytes = 1 << 22;
constexpr int kMaxDepth = 3;

bool IsPointer(uint16_t tag) { return tag == kExifIfd || tag == kGpsIfd || tag == kInteropIfd; }

// The size of one element of a TIFF field type, 0 for a type we do not know (left out).
size_t ElementSize(uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3:
    case 8:
      return 2;  // SHORT, SSHORT
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;  // LONG, SLONG, FLOAT, IFD
    case 5:
    case 10:
    case 12:
      return 8;  // RATIONAL, SRATIONAL, DOUBLE
    default:
      return 0;
  }
}

// The width of the numbers an element is made of, which is what a change of byte order swaps.
size_t SwapWidth(uint16_t type) { return type == 5 || type == 10 ? 4 : ElementSize(type); }

struct Ifd;
struct Entry {
  uint16_t tag = 0, type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> value;  // in the byte order of the structure it came from
  std::shared_ptr<Ifd> sub;    // for a pointer tag: the IFD it points to
  // An entry of a TIFF file's own IFD, copied as it stands (in the file's byte order): its
  // value or offset stays valid because nothing before the end of the file moves.
  std::optional<std::array<uint8_t, 12>> verbatim;
};
struct Ifd {
  std::vector<Entry> entries;
};

class Order {
 public:
  explicit Order(bool big) : big_(big) {}
  bool big() const { return big_; }
  uint32_t Get(const uint8_t* p, size_t width) const {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= uint32_t{p[big_ ? width - 1 - i : i]} << (8 * i);
    return v;
  }
  void Put(uint8_t* p, size_t width, uint32_t v) const {
    for (size_t i = 0; i < width; ++i) {
      p[big_ ? width - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }

 private:
  bool big_;
};

// A TIFF header: its byte order and the offset of the first IFD. Classic TIFF only.
bool ReadHeader(const ByteReader& read, bool* big, uint32_t* first) {
  uint8_t h[8];
  if (!read(0, 8, h)) return false;
  if (h[0] == 'I' && h[1] == 'I') {
    *big = false;
  } else if (h[0] == 'M' && h[1] == 'M') {
    *big = true;
  } else {
    return false;
  }
  const Order order(*big);
  if (order.Get(h + 2, 2) != 42) return false;
  *first = order.Get(h + 4, 4);
  return true;
}

// The entries of an IFD of an EXIF block with their values (`budget` bounds the bytes of all
// of them) and the IFDs its pointer tags lead to. Entries of unknown types or with values out
// of reach are left out, the rest kept.
bool ParseIfd(const ByteReader& read, const Order& order, uint32_t offset, int depth, Ifd* ifd,
              uint64_t* budget) {
  uint8_t countBytes[2];
  if (depth > kMaxDepth || !read(offset, 2, countBytes)) return false;
  const uint32_t count = order.Get(countBytes, 2);
  if (count > kMaxEntries) return false;
  std::vector<uint8_t> raw(12 * size_t{count});
  if (!read(uint64_t{offset} + 2, raw.size(), raw.data())) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* field = raw.data() + 12 * size_t{i};
    Entry e;
    e.tag = static_cast<uint16_t>(order.Get(field, 2));
    e.type = static_cast<uint16_t>(order.Get(field + 2, 2));
    e.count = order.Get(field + 4, 4);
    const size_t size = ElementSize(e.type);
    if (size == 0) continue;
    const uint64_t bytes = uint64_t{size} * e.count;
    if (bytes > *budget) continue;
    *budget -= bytes;
    e.value.resize(bytes);
    if (bytes <= 4) {
      std::copy(field + 8, field + 8 + bytes, e.value.begin());
    } else if (!read(order.Get(field + 8, 4), bytes, e.value.data())) {
      continue;  // a value past the end: that tag is lost, not the others
    }
    if (IsPointer(e.tag)) {
      if ((e.type != kLong && e.type != kIfdType) || e.count != 1) continue;
      auto sub = std::make_shared<Ifd>();
      if (!ParseIfd(read, order, order.Get(e.value.data(), 4), depth + 1, sub.get(), budget)) {
        continue;
      }
      e.sub = std::move(sub);
    }
    ifd->entries.push_back(std::move(e));
  }
  return true;
}

// The entries of a TIFF file's own IFD as they stand, whatever their types, and its link to
// the next IFD.
bool ReadOwnIfd(const ByteReader& read, const Order& order, uint32_t offset, Ifd* ifd,
                uint32_t* next) {
  uint8_t countBytes[2];
  if (!read(offset, 2, countBytes)) return false;
  const uint32_t count = order.Get(countBytes, 2);
  std::vector<uint8_t> raw(12 * size_t{count} + 4);
  if (!read(uint64_t{offset} + 2, raw.size(), raw.data())) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* field = raw.data() + 12 * size_t{i};
    Entry e;
    e.tag = static_cast<uint16_t>(order.Get(field, 2));
    std::copy(field, field + 12, e.verbatim.emplace().begin());
    ifd->entries.push_back(std::move(e));
  }
  *next = order.Get(raw.data() + 12 * size_t{count}, 4);
  return true;
}

// Appends `ifd` (and its values and sub-IFDs) to `out`, whose index 0 lies at offset `base`
// of the structure; values from `from` byte order are written in `to` (word-aligned, as TIFF
// asks). Returns the IFD's offset.
uint32_t WriteIfd(const Ifd& ifd, const Order& from, const Order& to, uint32_t next, uint64_t base,
                  std::vector<uint8_t>* out) {
  auto align = [&] {
    if ((base + out->size()) % 2 != 0) out->push_back(0);
  };
  std::vector<const Entry*> sorted;
  for (const Entry& e : ifd.entries) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Entry* a, const Entry* b) { return a->tag < b->tag; });
  align();
  const size_t start = out->size();
  out->resize(start + 2 + 12 * sorted.size() + 4);
  to.Put(out->data() + start, 2, static_cast<uint32_t>(sorted.size()));
  for (size_t i = 0; i < sorted.size(); ++i) {
    const Entry& e = *sorted[i];
    const size_t at = start + 2 + 12 * i;
    if (e.verbatim) {
      std::copy(e.verbatim->begin(), e.verbatim->end(), out->begin() + static_cast<long>(at));
      continue;
    }
    std::vector<uint8_t> value = e.value;
    const size_t width = SwapWidth(e.type);
    if (from.big() != to.big() && width > 1) {
      for (size_t k = 0; k + width <= value.size(); k += width) {
        std::reverse(value.begin() + static_cast<long>(k),
                     value.begin() + static_cast<long>(k + width));
      }
    }
    uint32_t field = 0;
    bool inline4 = value.size() <= 4;
    if (e.sub != nullptr) {
      field = WriteIfd(*e.sub, from, to, 0, base, out);
      inline4 = false;
    } else if (!inline4) {
      align();
      field = static_cast<uint32_t>(base + out->size());
      out->insert(out->end(), value.begin(), value.end());
    }
    uint8_t* p = out->data() + at;
    to.Put(p, 2, e.tag);
    to.Put(p + 2, 2, e.sub != nullptr ? kLong : e.type);
    to.Put(p + 4, 4, e.sub != nullptr ? 1 : e.count);
    if (inline4) {
      std::memset(p + 8, 0, 4);
      std::copy(value.begin(), value.end(), p + 8);
    } else {
      to.Put(p + 8, 4, field);
    }
  }
  to.Put(out->data() + start + 2 + 12 * sorted.size(), 4, next);
  return static_cast<uint32_t>(base + start);
}

bool Descriptive(uint16_t tag) {
  return std::find(std::begin(kDescriptive), std::end(kDescriptive), tag) != std::end(kDescriptive);
}

// The first IFD of an EXIF block (or of a TIFF file), with the order it was written in.
bool ParseFirst(const ByteReader& read, bool* big, Ifd* ifd) {
  uint32_t first = 0;
  uint64_t budget = kMaxValueBytes;
  return ReadHeader(read, big, &first) && ParseIfd(read, Order(*big), first, 0, ifd, &budget);
}

// A block of its own: the header, then `ifd` at offset 8 with everything it points to.
std::vector<uint8_t> Serialize(const Ifd& ifd, const Order& order) {
  std::vector<uint8_t> out(8);
  out[0] = out[1] = order.big() ? 'M' : 'I';
  order.Put(out.data() + 2, 2, 42);
  order.Put(out.data() + 4, 4, 8);
  WriteIfd(ifd, order, order, 0, 0, &out);
  return out;
}

const Entry* Find(const Ifd& ifd, uint16_t tag) {
  for (const Entry& e : ifd.entries) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

std::optional<double> Rational(const Entry* e, const Order& order) {
  if (e == nullptr || e->type != kRational || e->value.size() < 8) return std::nullopt;
  const uint32_t num = order.Get(e->value.data(), 4), den = order.Get(e->value.data() + 4, 4);
  if (num == 0 || den == 0) return std::nullopt;
  return static_cast<double>(num) / den;
}

Entry Number(uint16_t tag, uint16_t type, const std::vector<uint32_t>& parts, const Order& order) {
  Entry e;
  e.tag = tag;
  e.type = type;
  const size_t width = type == kShort ? 2 : 4;
  e.count = static_cast<uint32_t>(type == kRational ? parts.size() / 2 : parts.size());
  e.value.resize(width * parts.size());
  for (size_t i = 0; i < parts.size(); ++i) order.Put(e.value.data() + width * i, width, parts[i]);
  return e;
}

std::vector<uint32_t> AsRational(double value) {
  // Whole values as n/1, others to a thousandth, as libvips writes them.
  if (value == std::round(value)) return {static_cast<uint32_t>(value), 1};
  return {static_cast<uint32_t>(std::lround(value * 1000)), 1000};
}

}  // namespace

ByteReader ReaderOf(std::span<const uint8_t> bytes) {
  return [bytes](uint64_t offset, size_t size, uint8_t* out) {
    if (offset > bytes.size() || size > bytes.size() - offset) return false;
    if (size != 0) std::memcpy(out, bytes.data() + offset, size);
    return true;
  };
}

ByteReader ReaderOfFile(int descriptor) {
  return [descriptor](uint64_t offset, size_t size, uint8_t* out) {
    while (size > 0) {
      const ssize_t got = pread(descriptor, out, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      offset += static_cast<uint64_t>(got);
      size -= static_cast<size_t>(got);
    }
    return true;
  };
}

std::vector<uint8_t> ExifOfTiff(const ByteReader& file) {
  bool big = false;
  Ifd all, kept;
  if (!ParseFirst(file, &big, &all)) return {};
  const Order order(big);
  bool beyondOrientation = false;
  for (Entry& e : all.entries) {
    if (!Descriptive(e.tag)) continue;
    if (IsPointer(e.tag) && e.sub == nullptr) continue;
    const bool defaultOrientation =
        e.tag == kOrientation && e.value.size() >= 2 && order.Get(e.value.data(), 2) == 1;
    beyondOrientation = beyondOrientation || !defaultOrientation;
    kept.entries.push_back(std::move(e));
  }
  if (!beyondOrientation) return {};
  return Serialize(kept, order);
}

bool AddExifToTiff(std::span<const uint8_t> exif, std::span<uint8_t> tiff,
                   std::vector<uint8_t>* tail, std::string* reason) {
  bool exifBig = false, tiffBig = false;
  Ifd fromExif, file;
  if (!ParseFirst(ReaderOf(exif), &exifBig, &fromExif)) return true;
  uint32_t first = 0;
  const ByteReader readTiff = ReaderOf(tiff);
  if (!ReadHeader(readTiff, &tiffBig, &first)) {
    *reason = "the TIFF encoder wrote no classic TIFF header, so the EXIF data cannot be added";
    return false;
  }
  const Order order(tiffBig);
  uint32_t next = 0;
  if (!ReadOwnIfd(readTiff, order, first, &file, &next)) {
    *reason = "the TIFF encoder's first IFD ends early, so the EXIF data cannot be added";
    return false;
  }
  bool added = false;
  for (Entry& e : fromExif.entries) {
    if (!Descriptive(e.tag) || Find(file, e.tag) != nullptr) continue;
    if (IsPointer(e.tag) && e.sub == nullptr) continue;
    file.entries.push_back(std::move(e));
    added = true;
  }
  if (!added) return true;
  // The new IFD and its values go after the file (offsets count from the file's first byte);
  // the old IFD stays behind, unreferenced.
  tail->clear();
  const uint32_t at = WriteIfd(file, Order(exifBig), order, next, tiff.size(), tail);
  if (tiff.size() + tail->size() > UINT32_MAX) {
    *reason = "the TIFF file would pass 4 GB with its EXIF data";
    return false;
  }
  order.Put(tiff.data() + 4, 4, at);
  return true;
}

std::optional<PngMetadata::Resolution> ExifResolution(std::span<const uint8_t> exif) {
  bool big = false;
  Ifd ifd;
  if (!ParseFirst(ReaderOf(exif), &big, &ifd)) return std::nullopt;
  const Order order(big);
  const std::optional<double> x = Rational(Find(ifd, kXResolution), order);
  const std::optional<double> y = Rational(Find(ifd, kYResolution), order);
  if (!x || !y) return std::nullopt;
  // EXIF's unit is inches unless it says centimetres (3); 1 means none, an aspect ratio only.
  uint32_t unit = 2;
  if (const Entry* u = Find(ifd, kResolutionUnitTag);
      u && u->type == kShort && u->value.size() >= 2) {
    unit = order.Get(u->value.data(), 2);
  }
  if (unit != 2 && unit != 3) return std::nullopt;
  return PerMetre({*x, *y, unit == 2 ? ResolutionUnit::kInch : ResolutionUnit::kCentimetre});
}

std::vector<uint8_t> ExifWithResolution(std::span<const uint8_t> exif,
                                        const PngMetadata::Resolution& r) {
  bool big = false;
  Ifd ifd;
  if (exif.empty() || !ParseFirst(ReaderOf(exif), &big, &ifd)) ifd = Ifd();
  const Order order(big);
  std::erase_if(ifd.entries, [](const Entry& e) {
    return e.tag == kXResolution || e.tag == kYResolution || e.tag == kResolutionUnitTag;
  });
  const StatedResolution stated = StateResolution(r);
  ifd.entries.push_back(Number(kXResolution, kRational, AsRational(stated.x), order));
  ifd.entries.push_back(Number(kYResolution, kRational, AsRational(stated.y), order));
  ifd.entries.push_back(
      Number(kResolutionUnitTag, kShort, {stated.unit == ResolutionUnit::kInch ? 2u : 3u}, order));
  return Serialize(ifd, order);
}

ByteReader ReaderOf(const InputFile& input) {
  return input.seekable() ? ReaderOfFile(input.descriptor()) : ReaderOf(input.bytes());
}

}  // namespace rawcli
