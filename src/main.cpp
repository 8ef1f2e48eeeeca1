#include "app.h"
#include "pdf_helper.h"
#include "startup_timeline.h"

int main(int argc, char** argv) {
    brivel::shell::open_closed_standard_streams();
    // The PDF reader's helper is this executable started again; it never reaches run().
    brivel::serve_as_pdf_helper_if_asked(argc, argv);
    brivel::shell::mark_startup("main");
    brivel::shell::remember_process_arguments(argc, argv);
    brivel::run();
}
