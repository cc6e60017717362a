/*
 * Runs the application object and exits with the status it returns.
 */
#include "orlin_app.h"

int main(int argc, char** argv) {
  COrlinApp app;
  return app.Run(argc, argv);
}
