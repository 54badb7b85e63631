/*
 * Answers display questions from the newest source first and falls back: DPI comes from functions
 * looked up at run time, else from a device context. A monitor's DPI also becomes the scale factor
 * in its description. The theme functions are separate: one reads the user's preference, the other
 * sets a window's frame, and nothing here links the two.
 */
#include "display.hpp"

#include <dwmapi.h>

#include "text.hpp"

namespace oriel::win32 {
namespace {

// With a null window this measures the whole screen, which is how monitor_dpi uses it; a failed
// GetDC or a zero reading ends in 96.
UINT screen_dpi(HWND window) {
  HDC dc = GetDC(window);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
  if (dc) ReleaseDC(window, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

UINT window_dpi(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  if (auto get = system_function<GetDpi>(L"user32.dll", "GetDpiForWindow")) {
    if (const UINT dpi = get(window)) return dpi;
  }
  return screen_dpi(window);
}

UINT monitor_dpi(HMONITOR monitor) {
  using GetDpi = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  if (auto get = system_function<GetDpi>(L"shcore.dll", "GetDpiForMonitor")) {
    UINT x = 0, y = 0;
    if (SUCCEEDED(get(monitor, 0 /* effective DPI */, &x, &y)) && x) return x;
  }
  return screen_dpi(nullptr);
}

std::optional<Monitor> monitor_value(HMONITOR monitor) {
  MONITORINFOEXW info{};
  // The size of the extended structure is what makes GetMonitorInfoW fill in szDevice too.
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  const RECT& r = info.rcMonitor;
  // Monitors left of or above the primary one have negative positions; 144 DPI gives a scale
  // factor of 1.5.
  return Monitor{
      info.szDevice[0] ? std::optional<std::string>(narrow(info.szDevice)) : std::nullopt,
      PhysicalSize{r.right - r.left, r.bottom - r.top}, PhysicalPosition{r.left, r.top},
      monitor_dpi(monitor) / 96.0};
}

bool system_prefers_dark() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
      (contrast.dwFlags & HCF_HIGHCONTRASTON)) {
    return false;
  }
  DWORD light = 1, size = sizeof light;
  if (RegGetValueW(
          HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
          L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    // A missing or unreadable value counts as light.
    return false;
  }
  return light == 0;
}

void apply_frame_theme(HWND window, bool dark) {
  const BOOL value = dark ? TRUE : FALSE;
  // Attribute 20 on current systems, 19 on early Windows 10 builds; either may be refused.
  if (FAILED(DwmSetWindowAttribute(window, 20, &value, sizeof value))) {
    DwmSetWindowAttribute(window, 19, &value, sizeof value);
  }
}

}  // namespace oriel::win32
