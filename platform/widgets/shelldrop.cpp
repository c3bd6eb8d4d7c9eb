// Drops of local files on registered windows, turned into WM_DROPFILES.
#include "platform/widgets/shelldrop.h"

#include <unistd.h>
#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/application.h"
#include "platform/widgets/messages.h"
#include "platform/widgets/windowtable.h"

namespace {

struct TDrop {
  HWND Wnd = 0;
  std::vector<std::string> Paths;
  POINT Point;
  bool InClient = false;
  bool Delivered = false;  // its handler has asked for its files
};

struct TDrops {
  HDROP Last = 0;
  std::unordered_map<HDROP, TDrop> Open;
};

TDrops& Drops() {
  static TDrops drops;
  return drops;
}

// This machine's name, as a file manager puts it into file:// URLs.
const QString& OwnHostName() {
  static const QString name = [] {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return QString();
    return QString::fromLocal8Bit(buffer);
  }();
  return name;
}

// The local files of a drag, as bytes: the URL's percent-encoded path
// decoded byte for byte, so names that are not UTF-8 arrive as the file
// system has them. A file URL names a local file when it names no host,
// "localhost" or this machine; other URLs of the list (http://, another
// machine's files) are left out. False when no local file is left.
bool LocalFilePaths(const QMimeData* data, std::vector<std::string>& paths) {
  if (!data || !data->hasUrls()) return false;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
        host.compare(OwnHostName(), Qt::CaseInsensitive) != 0)
      continue;
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (path.isEmpty()) continue;
    paths.emplace_back(path.constData(), static_cast<std::size_t>(path.size()));
  }
  return !paths.empty();
}

class TShellDropTarget : public QObject {
 public:
  void Register(HWND wnd, QWidget* widget) {
    FRegistered[wnd] = widget;
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
  }

  void Withdraw(HWND wnd) {
    auto it = FRegistered.find(wnd);
    if (it == FRegistered.end()) return;
    QPointer<QWidget> widget = it->second;
    FRegistered.erase(it);
    if (widget && !RegisteredWindow(widget)) {
      widget->setAcceptDrops(false);
      widget->removeEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave && type != QEvent::Drop)
      return false;
    const HWND wnd = RegisteredWindow(watched);
    if (!wnd) return false;
    if (type == QEvent::DragLeave) return true;
    auto* drop = static_cast<QDropEvent*>(event);
    std::vector<std::string> paths;
    // A program that is ending takes no more files: the file manager learns
    // at once that they were not taken.
    if (Application->Terminated() || !(drop->possibleActions() & Qt::CopyAction) ||
        !LocalFilePaths(drop->mimeData(), paths)) {
      drop->ignore();
      return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
      const QPoint at = drop->position().toPoint();
      const bool inClient = static_cast<QWidget*>(watched)->rect().contains(at);
      DropFilesOnWindow(wnd, std::move(paths), POINT{at.x(), at.y()}, inClient);
    }
    return true;
  }

 private:
  // The live registered window of the widget; registrations of windows that
  // are gone (the widget's window was made anew) are forgotten on the way.
  HWND RegisteredWindow(const QObject* widget) {
    HWND found = 0;
    for (auto it = FRegistered.begin(); it != FRegistered.end();) {
      if (!IsWindow(it->first) || !it->second) {
        it = FRegistered.erase(it);
        continue;
      }
      if (!found && it->second.data() == widget) found = it->first;
      ++it;
    }
    return found;
  }

  std::map<HWND, QPointer<QWidget>> FRegistered;
};

TShellDropTarget& Target() {
  static TShellDropTarget* target = new TShellDropTarget;
  return *target;
}

// A drop asked about has reached its handler.
const TDrop* FindDrop(HDROP hDrop) {
  auto it = Drops().Open.find(hDrop);
  if (it == Drops().Open.end()) return nullptr;
  it->second.Delivered = true;
  return &it->second;
}

}  // namespace

void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
  if (!fAccept) {
    Target().Withdraw(hWnd);
    return;
  }
  if (QWidget* widget = WindowWidget(hWnd)) Target().Register(hWnd, widget);
}

UINT DragQueryFileA(HDROP hDrop, UINT iFile, char* lpszFile, UINT cch) {
  const TDrop* drop = FindDrop(hDrop);
  if (!drop) return 0;
  if (iFile == 0xFFFFFFFFu) return static_cast<UINT>(drop->Paths.size());
  if (iFile >= drop->Paths.size()) return 0;
  const std::string& path = drop->Paths[iFile];
  if (!lpszFile) return static_cast<UINT>(path.size());
  if (cch == 0) return 0;
  const std::size_t n = std::min<std::size_t>(path.size(), cch - 1);
  std::memcpy(lpszFile, path.data(), n);
  lpszFile[n] = '\0';
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP hDrop, POINT* lppt) {
  const TDrop* drop = FindDrop(hDrop);
  if (!drop || !lppt) return 0;
  *lppt = drop->Point;
  return drop->InClient ? 1 : 0;
}

void DragFinish(HDROP hDrop) { Drops().Open.erase(hDrop); }

UINT DropsInFlight(HWND hWnd) {
  return static_cast<UINT>(std::count_if(Drops().Open.begin(), Drops().Open.end(), [hWnd](const auto& open) {
    return open.second.Wnd == hWnd && !open.second.Delivered;
  }));
}

HDROP DropFilesOnWindow(HWND hWnd, std::vector<std::string> paths, POINT point, bool inClient) {
  const HDROP drop = ++Drops().Last;
  Drops().Open[drop] = TDrop{hWnd, std::move(paths), point, inClient};
  if (PostMessageA(hWnd, WM_DROPFILES, drop, 0)) return drop;
  DragFinish(drop);
  return 0;
}
