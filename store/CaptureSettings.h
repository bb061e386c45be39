#pragma once

#include <cstdint>

// The capture settings of one process, and their 12-byte record file: the
// three fields in this order, each a little-endian signed 32-bit integer.
struct CaptureSettings
{
    std::int32_t interval = 5; // seconds before each shot
    std::int32_t times = 1;    // shots in a run
    std::int32_t savePath = 0; // 0 phone memory, 1 memory card
};

namespace RecordFile {

inline constexpr int size = 12;

// Reads up to 12 bytes from the start of the file over `record`: a shorter
// file replaces only the bytes it covers. A missing file is created empty.
// Returns false when the file cannot be opened (the record is then untouched).
bool read(const char *path, CaptureSettings *record);

// Writes the 12 bytes at the start of the file, creating it when missing and
// keeping whatever lies behind them.
bool write(const char *path, const CaptureSettings &record);

} // namespace RecordFile

// Entries of the settings store.
namespace StoreKeys {
inline constexpr char counterGroup[] = "CONFIGURACION";
inline constexpr char counterKey[] = "TOMA";
inline constexpr int counterDefault = 5;
inline constexpr char languageGroup[] = "IDIOMA";
inline constexpr char languageKey[] = "LEER";
inline constexpr char languageDefault[] = "espanol.lng";
} // namespace StoreKeys
