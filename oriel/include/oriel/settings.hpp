#pragma once
// The application's settings record: every value fixed when the application is built,
// assembled once at start-up, handed to the shell and never changed afterwards.
//
// Some entries are accepted and kept but never acted on: the shell reads them nowhere, and a value
// other than the application's own changes nothing. Each says so where it is declared ("Not acted
// on"), with what holds instead.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "oriel/semver.hpp"
#include "oriel/shell_open_scope.hpp"
#include "oriel/url.hpp"

namespace oriel {

class AssetTable;

struct PackageDetails {
  std::string product_name;  // the application-name query's answer
  SemVer version;            // the application-version query's answer
  // Not acted on: carried only; the packages and the executable's version block take these texts
  // from the build's own definitions.
  std::string authors;
  std::string description;
};

// A page address: an absolute URL used unchanged, or a path under the internal origin.
struct AppPath {
  std::string path;
};
using WindowAddress = std::variant<Url, AppPath>;

enum class Theme { Light, Dark };

struct MainWindowSettings {
  // Identity and content.
  std::string label = "main";
  std::string title = "Oriel";
  WindowAddress start_address = AppPath{"index.html"};
  std::optional<std::string> user_agent_override;
  std::optional<std::string> extra_browser_arguments;

  // Geometry, in logical pixels.
  double width = 800.0;
  double height = 600.0;
  std::optional<double> position_x;
  std::optional<double> position_y;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool center_on_screen = false;

  // Window behaviour.
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool start_maximized = false;
  bool start_fullscreen = false;
  bool visible = true;
  bool framed = true;
  bool topmost = false;
  bool transparent = false;
  bool capture_protected = false;
  bool hide_from_taskbar = false;
  std::optional<Theme> color_theme;
  bool accept_file_drops = true;
};

// A remote origin granted bridge access.
struct RemoteBridgeDomain {
  std::optional<std::string> scheme;
  std::string domain;
  std::vector<std::string> windows;
  std::vector<std::string> plugins;
  bool groups_allowed = false;
};

struct SecuritySettings {
  // Not acted on: the shell attaches no content security policy to its answers for the internal
  // origin and rewrites none of them for one, whatever these hold; the development policy is
  // never consulted either.
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool freeze_prototype = false;
  // Not acted on: it would matter only with a policy applied, and none is.
  bool asset_csp_modification = false;
  std::vector<RemoteBridgeDomain> remote_bridge_domains;
  // Not acted on: the internal origin's scheme is the platform's (an https host on Windows, the
  // shell's own scheme on Linux).
  bool use_http_scheme = false;
};

// Where the application's own pages come from: a web address or a local folder.
struct WebAddress {
  std::string url;
};
struct LocalFolder {
  std::string path;
};
using PageSource = std::variant<WebAddress, LocalFolder>;

struct BuildSettings {
  // Not acted on at run time: the application's own pages are the asset table built from this
  // folder and served at the internal origin; the development source is never consulted.
  PageSource dist_dir = LocalFolder{"../src"};
  PageSource dev_path = LocalFolder{"../src"};
  bool with_global_script_object = true;
};

struct PathScope {
  std::vector<std::string> allowed;
  std::optional<std::vector<std::string>> denied;
};

// Not acted on: the scopes of operations that the shell does not carry. The file scope that the
// shell keeps starts empty whatever file_scope holds (dropped files join it); the addresses that
// pages may open are decided by AppSettings::shell_open_scope alone.
struct PageOperationSettings {
  PathScope file_scope;
  PathScope asset_scope;
  std::vector<std::string> http_scope;
  std::vector<std::string> shell_command_scope;
};

enum class WebViewInstallMode {
  Skip,
  DownloadBootstrapper,
  EmbedBootstrapper,
  OfflineInstaller,
  FixedRuntime
};

// Packaging, read by the build and the installers. At run time the shell reads the identifier
// (it names the web view's data folder) and, with WebViewInstallMode::FixedRuntime alone, the
// install mode and the runtime's folder.
struct BundleSettings {
  std::string bundle_identifier;
  std::vector<std::string> icons;
  WebViewInstallMode webview_install_mode = WebViewInstallMode::DownloadBootstrapper;
  // Not acted on at run time: the installers' concern.
  bool webview_install_silent = true;
  std::string fixed_runtime_folder;  // only with WebViewInstallMode::FixedRuntime
  // Not acted on: packaging for another system.
  std::string macos_minimum_system_version;
};

// An RGBA picture, rows from top to bottom, held in compiled-in storage.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct AppSettings {
  PackageDetails package;
  // The product name and version text as written, kept beside the parsed package details.
  std::optional<std::string> product_name;
  std::optional<std::string> version_text;
  std::vector<MainWindowSettings> windows;
  SecuritySettings security;
  BuildSettings build;
  PageOperationSettings page_operations;
  BundleSettings bundle;
  Image default_window_icon;
  // Not acted on: pages talk to the bridge directly, with no isolating frame between them.
  bool isolation = false;
  // Not acted on: an entry for another system.
  bool macos_private_api = false;
  std::shared_ptr<const AssetTable> assets;
  std::optional<ShellOpenScope> shell_open_scope;
};

}  // namespace oriel
