/* Starts a program on an X display with a white root window and watches the screen: prints the
   milliseconds from the spawn until the program's window first shows (a pixel that is not white)
   and until it shows content (enough dark pixels: text), then ends the program.
   Usage: first_paint TIMEOUT_MS PROGRAM [ARGS...]; DISPLAY names the display. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { content_pixels = 400, dark_below = 110 };

static double now_ms(void) {
    struct timespec clock;
    clock_gettime(CLOCK_MONOTONIC, &clock);
    return clock.tv_sec * 1000.0 + clock.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: first_paint TIMEOUT_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    double timeout = atof(argv[1]);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "first_paint: cannot open the display\n");
        return 2;
    }
    Window root = DefaultRootWindow(display);
    XWindowAttributes size;
    XGetWindowAttributes(display, root, &size);
    double start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    double shown = -1, content = -1;
    while (now_ms() - start < timeout && content < 0) {
        XImage* image = XGetImage(display, root, 0, 0, size.width, size.height, AllPlanes, ZPixmap);
        long dark = 0, other = 0;
        for (int y = 0; y < size.height; y += 2) {
            for (int x = 0; x < size.width; x += 2) {
                unsigned long pixel = XGetPixel(image, x, y);
                int red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
                int luma = (red * 3 + green * 6 + blue) / 10;
                if (pixel != 0xffffff)
                    other++;
                if (luma < dark_below)
                    dark++;
            }
        }
        XDestroyImage(image);
        double at = now_ms() - start;
        if (shown < 0 && other > 0)
            shown = at;
        if (dark * 4 >= content_pixels)
            content = at;
        if (waitpid(child, NULL, WNOHANG) == child)
            break;
    }
    printf("%.1f %.1f\n", shown, content);
    kill(child, SIGTERM);
    usleep(300000);
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    XCloseDisplay(display);
    return content < 0 ? 1 : 0;
}
