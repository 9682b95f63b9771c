// The reference for Kestrix's first frame: a bare FLTK window of the given
// size that prints a frame line, as Kestrix's frame event, once its first
// drawing has been flushed to the display, and exits.
//   bare-fltk-window WIDTH HEIGHT
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <cstdio>
#include <cstdlib>

namespace {

class FirstFrameWindow : public Fl_Double_Window {
public:
    using Fl_Double_Window::Fl_Double_Window;
    void flush() override {
        Fl_Double_Window::flush();
        std::printf("{\"event\":\"frame\"}\n");
        std::fflush(stdout);
        std::exit(0);
    }
};

} // namespace

int main(int argc, char** argv) {
    int width = argc > 2 ? std::atoi(argv[1]) : 0;
    int height = argc > 2 ? std::atoi(argv[2]) : 0;
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "usage: bare-fltk-window WIDTH HEIGHT\n");
        return 2;
    }
    FirstFrameWindow window(width, height, "bare");
    window.end();
    window.show();
    return Fl::run();
}
