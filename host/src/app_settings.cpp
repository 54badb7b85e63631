#include "app_settings.hpp"

#include "site_assets.hpp"
#include "window_icon.hpp"

namespace lumivar {

std::variant<oriel::AppSettings, FatalStop> assemble_settings() {
  oriel::AppSettings settings;

  // The package block's texts.
  settings.product_name = kProductName;
  settings.version_text = kVersionText;

  // The one window; its address is parsed here.
  auto address = oriel::Url::parse(kWorkspaceAddress);
  if (!address) return FatalStop{"invalid workspace address", address.error()};
  oriel::MainWindowSettings window;
  window.label = kWindowLabel;
  window.title = kProductName;
  window.start_address = std::move(address).value();
  window.width = 800.0;
  window.height = 600.0;
  window.start_maximized = true;
  settings.windows.push_back(std::move(window));

  // Packaging.
  settings.bundle.bundle_identifier = kBundleIdentifier;
  settings.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};
  settings.bundle.webview_install_mode = oriel::WebViewInstallMode::DownloadBootstrapper;
  settings.bundle.webview_install_silent = true;
  settings.bundle.macos_minimum_system_version = "10.13";

  // Page operations and security: empty scopes, no policy, no remote bridge access.
  settings.page_operations = {};
  settings.security = {};

  // The application's own pages come from the site folder; pages get the global script object.
  settings.build.dist_dir = oriel::LocalFolder{kSiteFolder};
  settings.build.dev_path = oriel::LocalFolder{kSiteFolder};
  settings.build.with_global_script_object = true;

  settings.assets = site_assets();

  settings.default_window_icon = default_window_icon();

  auto version = oriel::SemVer::parse(kVersionText);
  if (!version) return FatalStop{"invalid package version", version.error()};
  settings.package =
      oriel::PackageDetails{kProductName, std::move(version).value(), kAuthors, kDescription};

  auto scope = oriel::ShellOpenScope::compile(kShellOpenPattern);
  if (!scope) return FatalStop{"invalid shell open scope", scope.error()};
  settings.shell_open_scope = std::move(scope).value();

  return settings;
}

}  // namespace lumivar
