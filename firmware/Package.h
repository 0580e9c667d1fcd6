#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A firmware package: a POSIX ustar archive of exactly these members, in this order, each a
// regular file; the signature may be missing (an unsigned package, to be signed elsewhere).
//   manifest       key=value lines (see PackageManifest)
//   firmware.img   the firmware image
//   notes.txt      its release notes
//   signature.der  ECDSA P-256 over SHA-256, DER, of signedBytes(): the exact bytes of the
//                  manifest, the image and the notes, one after the other
// ustar because every header is one fixed 512-byte block with the size in it: read front to
// back with a bound on every member, with no index to disagree with the members, no compression,
// and `tar tvf` lists it.
inline constexpr std::string_view packageExtension = ".qvpkg";
inline constexpr std::string_view manifestMember = "manifest";
inline constexpr std::string_view imageMember = "firmware.img";
inline constexpr std::string_view notesMember = "notes.txt";
inline constexpr std::string_view signatureMember = "signature.der";

// Far above any probe's memory and any notes: a larger file or member is refused unread.
inline constexpr std::size_t maxPackageBytes = std::size_t{8} << 20;
inline constexpr std::size_t maxManifestBytes = 4096;
inline constexpr std::size_t maxImageBytes = std::size_t{4} << 20;
inline constexpr std::size_t maxNotesBytes = 256 * 1024;
inline constexpr std::size_t maxSignatureBytes = 128; // a P-256 signature in DER is at most 72

// Why a file is not a readable package; update/ holds the words for each.
enum class PackageDefect {
    None,
    NotAFile,        // not a regular file (a folder, a device, a FIFO): not read at all
    Unreadable,      // the file could not be opened or read
    TooLarge,        // the file, or a member, is larger than its bound
    NotAnArchive,    // no ustar header where one belongs (a compressed file, say)
    BadHeader,       // a header's checksum, size, type or fields are wrong
    BadName,         // a member's name holds a "/" or is ".." or "."
    UnknownMember,   // a member this format does not have
    DuplicateMember,
    MissingMember,   // manifest, image or notes absent, or out of order
    CutShort,        // the file ends inside a member or before the archive's end
    TrailingData,    // bytes other than zeros after the archive's end
    BadManifest,     // a line that is not key=value, a bad value, a key missing or given twice
    UnknownManifestKey,
    SizeMismatch,    // the manifest's sizes are not the members'
};

// The manifest's fields. Lines "key=value\n", each key once, in any order, no others:
//   format=1
//   model=<the model's key>          product=<its USB product number>
//   version=<the image header's version text, as versionDescription gives it>
//   security-version=<0 ... 4294967295>
//   min-program=<major.minor.patch of the oldest program that may install it>
//   key-id=<64 lower-case hex digits: SHA-256 of the signing key's public key, DER>
//   created=<YYYY-MM-DDTHH:MM:SSZ>
//   image-size=<bytes of firmware.img>   notes-size=<bytes of notes.txt>
struct PackageManifest {
    std::string model;
    std::uint16_t product = 0;
    std::string version;
    std::uint32_t securityVersion = 0;
    std::string minProgram;
    std::string keyId;
    std::string created;
    std::size_t imageSize = 0;
    std::size_t notesSize = 0;
};

struct FirmwarePackage {
    std::vector<std::uint8_t> manifestBytes;
    PackageManifest manifest;
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> notes;
    std::vector<std::uint8_t> signature; // empty: unsigned
};

struct PackageReading {
    std::optional<FirmwarePackage> package;
    PackageDefect defect = PackageDefect::None;
    std::string detail; // the member or manifest key concerned, when there is one
};

// Reads a package from its bytes; every size is checked before anything is taken.
PackageReading readPackage(std::span<const std::uint8_t> bytes);

// The manifest's text parsed; the defect and, in `detail`, the key or line concerned.
PackageDefect parseManifest(std::string_view text, PackageManifest& manifest, std::string& detail);
std::string manifestText(const PackageManifest& manifest);

// What the signature is over: manifest, image and notes, one after the other (the manifest's
// sizes tell where each ends).
std::vector<std::uint8_t> signedBytes(const FirmwarePackage& package);

// "0.1.0" -> {0, 1, 0}: three decimal numbers up to 65535 with dots between.
std::optional<std::array<std::uint16_t, 3>> parseProgramVersion(std::string_view text);

// The archive of the package's members; the signature member only when there is a signature.
std::vector<std::uint8_t> writePackage(const FirmwarePackage& package, std::uint32_t mtime);
