#include "app.h"

int main(int argc, char** argv) {
    brivel::shell::remember_process_arguments(argc, argv);
    brivel::run();
}
