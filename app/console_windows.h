// quietfile.exe is a windowed program, so a double-click flashes no console; its command line
// still answers in the terminal it was typed in.
#pragma once

namespace quietfile::app {

// Points standard output and error that the starting process did not hand over at the console
// of that process, when it has one. Handles it did hand over (a pipe, a file) stay as they are.
void attach_parent_console();

}  // namespace quietfile::app
