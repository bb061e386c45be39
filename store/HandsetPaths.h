#pragma once

// The handset's own paths. On a desktop they lie below the device root
// (DeviceRoot::path).
namespace HandsetPaths {
inline constexpr char recordFile[] = "/ezxlocal/.snapdat";
inline constexpr char store[] = "/mmc/mmca1/.system/QTDownLoad/Vistrel/ss.cfg";
inline constexpr char packFolder[] = "/mmc/mmca1/.system/QTDownLoad/Vistrel/lng";
inline constexpr char packPrefix[] = "/mmc/mmca1/.system/QTDownLoad/Vistrel/lng/";
inline constexpr char phoneFolder[] = "/ezxlocal/download/mystuff/snapshot/";
inline constexpr char cardFolder[] = "/mmc/mmca1/snapshot/";
inline constexpr char testCapture[] = "/mmc/mmca1/snapshot/prueba2.png";
inline constexpr char alertPlayer[] = "/usr/SYSqtapp/phone/alertprocess";
inline constexpr char alertSound[] = "/vibsound/vibrator.wav";
} // namespace HandsetPaths
