#pragma once
// The design system's hooks at the application's start: the toast gate (the
// lock guard's afterUnlock, through the entry's hook), the toast host (the
// root navigator's overlay), the clipboard's lock rule, where a failed clear
// is traced, and the lock guard's closers for desktop menus. And the ports the
// design system serves: the toast and confirmation sheet of the Overlays
// port, and the clipboard drops and toast clearing of the vault's screens port.
#include <memory>

#include "app/ports.h"
#include "vault/ports.h"

namespace velmo::app {

// Installs the design system's hooks from the entry's (once, before the first screen).
void installDesignHooks(const EntryHooks& hooks);

// The Overlays port: the design system's toast and confirmation sheet.
std::shared_ptr<Overlays> designOverlays();
// The vault's screens port with the real clipboard drops and toast clearing; the rest stays with `rest`.
std::shared_ptr<vault::VaultScreens> clipVaultScreens(std::shared_ptr<vault::VaultScreens> rest);

}  // namespace velmo::app
