// Program entry. Until the main window exists the program prints its version and its arguments.
#include <cstdio>

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName("TARVEX");
  QCoreApplication::setApplicationName("Corvane");
  std::printf("Corvane %s\n", CORVANE_VERSION);
  const QStringList args = QCoreApplication::arguments();
  for (int i = 1; i < args.size(); ++i) std::printf("  argument %d: %s\n", i, qPrintable(args[i]));
  return 0;
}
