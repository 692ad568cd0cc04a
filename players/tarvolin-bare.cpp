/*
 * Starts the player with a fixed profile; run_player's result becomes the exit status.
 */
#include "driver.h"

int main(int argc, char** argv) {
  return run_player(tarvolin_bare_profile, argc, argv);
}
