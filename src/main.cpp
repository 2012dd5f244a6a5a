// The application: the GTK/WebKitGTK window over the backend.
#include "shell/gtk/application.h"

int main(int argc, char** argv) { run(argc, argv); }
