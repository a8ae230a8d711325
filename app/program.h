#pragma once

// The desktop program's life: start-up, event loop, shutdown.
//
// ProgramMain, in this order: the window platform starts, with the translation, icon and desktop
// entry name; the core's window operations are installed; the main window is created hidden with
// its controls, its created event runs the start-up notice check to its end, and only then is it
// shown, centred; the event loop runs until the window is closed (SIGTERM, SIGINT and SIGHUP close
// it too, asking nothing), first fetching the share link given as the first argument, if any;
// ProgramExit runs, and then the window goes. The result is always 0.

namespace gedan {

int ProgramMain(int argc, char** argv);

// Takes the core's window operations back once the event loop has ended and the run has stopped.
// The window is closed by then and its table detached.
void ProgramExit();

}  // namespace gedan
