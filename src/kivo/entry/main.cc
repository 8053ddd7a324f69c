/*
 * Hands argc and argv to kivo::Main and exits with the status it returns.
 */
#include "entry/entry.h"

int main(int argc, char** argv) {
  return kivo::Main(argc, argv);
}
