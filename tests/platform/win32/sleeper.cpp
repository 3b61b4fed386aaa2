// A stand-in for the game process: it waits for a minute, or until it is ended.
#include <windows.h>

int main() {
  Sleep(60000);
  return 0;
}
