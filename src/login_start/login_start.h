#pragma once

#include "framework/app_dirs.h"
#include "framework/app_handle.h"
#include "login_start/autostart_file.h"

namespace tessellarium {

// The registrar for this user and the running executable; fails when the executable's path
// cannot be read.
Result<LoginRegistrar> build_login_registrar(const EnvironmentLookup& environment);
Result<LoginRegistrar> build_login_registrar();

// At start: an enabled entry is written again, so it follows a moved executable.
void reconcile_login_start();

void autostart_enabled(AppHandle& app, Invoke& invoke);
void set_autostart(AppHandle& app, Invoke& invoke);
void finish_login_start(AppHandle& app, Invoke& invoke);

}  // namespace tessellarium
