// The main of every test program that uses GLib or GTK: GLib's warnings fail the tests (see
// glib_messages.hpp). Built twice: plain, and with QUORVANE_TEST_MAIN_GTK for the programs
// that show widgets and so need a display (the headless compositor's).
#include "quorvane/hud/testing/glib_messages.hpp"

#include <cstdio>
#include <gtest/gtest.h>

#ifdef QUORVANE_TEST_MAIN_GTK
#include <gtk/gtk.h>
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    quorvane::hud::testing::watch_glib_messages();
#ifdef QUORVANE_TEST_MAIN_GTK
    if (!gtk_init_check()) {
        std::fprintf(stderr, "%s: no display (run it inside the headless compositor harness)\n",
                     argv[0]);
        return 1;
    }
#endif
    return quorvane::hud::testing::run_all_tests();
}
