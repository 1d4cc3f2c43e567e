// Offsets and sizes of the PE structures that this library reads and writes
// (doc/pe-image.md). Offsets are from the start of their structure.
#pragma once

#include <cstdint>

namespace peimage {

constexpr std::uint32_t DosHeaderSize = 64;
constexpr std::uint32_t DosPeOffsetField = 0x3C;

// The file header that follows "PE\0\0".
constexpr std::uint32_t CoffHeaderSize = 20;
constexpr std::uint32_t CoffMachine = 0;
constexpr std::uint32_t CoffSectionCount = 2;
constexpr std::uint32_t CoffSymbolTable = 8;
constexpr std::uint32_t CoffOptionalHeaderSize = 16;

// The optional header; PE32 and PE32+ agree up to the subsystem.
constexpr std::uint16_t OptionalMagic32 = 0x10B;
constexpr std::uint16_t OptionalMagic64 = 0x20B;
constexpr std::uint32_t OptSizeOfInitializedData = 8;
constexpr std::uint32_t OptSectionAlignment = 32;
constexpr std::uint32_t OptFileAlignment = 36;
// The file alignments that Windows loads; the section alignment is at least
// the file alignment.
constexpr std::uint32_t MinFileAlignment = 0x200;
constexpr std::uint32_t MaxFileAlignment = 0x10000;
constexpr std::uint32_t OptImageBase32 = 28;  // 32 bits in PE32
constexpr std::uint32_t OptImageBase64 = 24;  // 64 bits in PE32+
constexpr std::uint32_t OptSizeOfImage = 56;
constexpr std::uint32_t OptCheckSum = 64;
constexpr std::uint32_t OptSubsystem = 68;
// The data directories follow the directory count in the last four bytes.
constexpr std::uint32_t OptDataDirectories32 = 96;
constexpr std::uint32_t OptDataDirectories64 = 112;
constexpr std::uint32_t DataDirectorySize = 8;
constexpr std::uint32_t MaxDataDirectories = 16;
constexpr std::uint32_t DirectoryResources = 2;
constexpr std::uint32_t DirectoryCertificates = 4;  // holds a file offset
constexpr std::uint32_t DirectoryBaseRelocations = 5;
constexpr std::uint32_t DirectoryDebug = 6;
constexpr std::uint32_t DirectoryTls = 9;

// The debug directory: entries of 28 bytes, each giving the size, the
// address (0 when not loaded) and the file offset of its data.
constexpr std::uint32_t DebugEntrySize = 28;
constexpr std::uint32_t DebugDataSize = 16;
constexpr std::uint32_t DebugDataAddress = 20;
constexpr std::uint32_t DebugDataOffset = 24;

// Base relocations: blocks of a page address and the block's size, then
// 16-bit entries (the type in the top 4 bits, 0 for padding).
constexpr std::uint32_t RelocationBlockSize = 8;
constexpr std::uint16_t RelocationPadding = 0;

constexpr std::uint32_t SectionHeaderSize = 40;
constexpr std::uint32_t SectionVirtualSize = 8;
constexpr std::uint32_t SectionVirtualAddress = 12;
constexpr std::uint32_t SectionRawSize = 16;
constexpr std::uint32_t SectionRawOffset = 20;
// File offsets of a section's COFF relocations and line numbers, which
// linkers leave 0 in an executable.
constexpr std::uint32_t SectionRelocations = 24;
constexpr std::uint32_t SectionLineNumbers = 28;
constexpr std::uint32_t SectionCharacteristics = 36;
constexpr std::uint32_t SectionInitializedData = 0x00000040;
constexpr std::uint32_t SectionDiscardable = 0x02000000;

// The resource tree: directories of entries, leaves of data entries.
constexpr std::uint32_t ResourceDirectorySize = 16;
constexpr std::uint32_t ResDirNamedEntries = 12;
constexpr std::uint32_t ResDirIdEntries = 14;
constexpr std::uint32_t ResourceEntrySize = 8;
constexpr std::uint32_t ResourceHighBit = 0x80000000;
constexpr std::uint32_t ResourceDataEntrySize = 16;
constexpr std::uint32_t ResDataRva = 0;
constexpr std::uint32_t ResDataSize = 4;
constexpr std::uint32_t ResDataCodePage = 8;

}  // namespace peimage
