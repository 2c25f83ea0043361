// Tests of the GTK host: they need a display (tests/app/run-in-xvfb gives them one).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("these tests need a display: run them under tests/app/run-in-xvfb\n", stderr);
        return 1;
    }
    return RUN_ALL_TESTS();
}
