// A drag source for the end-to-end drop test, playing the file manager: a
// small window at the top left of the screen that starts a drag of its
// arguments as file URLs (text/uri-list) when a mouse button goes down on it.
// It reports on stdout, one line each: "ready" once shown, "started" when the
// drag begins, "action N" whenever the target's answer changes (1 is copy),
// and "finished N" with the action the drop ended with. It keeps running
// afterwards, as a file manager does: the target fetches the dropped data from
// the source after the drop.
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

void Report(const char* text, int value = -1) {
  if (value < 0) std::printf("%s\n", text);
  else std::printf("%s %d\n", text, value);
  std::fflush(stdout);
}

class TDragSource : public QWidget {
 public:
  explicit TDragSource(QList<QUrl> urls) : FUrls(std::move(urls)) {
    setWindowTitle(QStringLiteral("dragsource"));
    setGeometry(0, 0, 120, 80);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* data = new QMimeData;
    data->setUrls(FUrls);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    QObject::connect(drag, &QDrag::actionChanged, [](Qt::DropAction action) { Report("action", action); });
    Report("started");
    const Qt::DropAction result = drag->exec(Qt::CopyAction);
    Report("finished", result);
  }

  void showEvent(QShowEvent*) override { Report("ready"); }

 private:
  QList<QUrl> FUrls;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QList<QUrl> urls;
  for (int i = 1; i < argc; ++i) urls.push_back(QUrl::fromLocalFile(QFile::decodeName(argv[i])));
  TDragSource source(urls);
  source.show();
  return app.exec();
}
