/*
 * Turns the remembered proxy text and certificate file into NetworkSettings and hands them to
 * SetNetworkSettings: at start through UseRememberedNetwork, and from three actions that
 * AddNetworkActions appends to a menu. Each action asks through a dialog parented to the menu's
 * parent widget and stores the answer in RememberedSettings. The proxy and certificate answers are
 * applied at once; the lowest speed is only stored. The actions' handlers hold the
 * RememberedSettings by reference, so it must outlive the menu.
 */
#include "app/network_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QString>
#include <limits>

#include "app/remembered_settings.h"

namespace gedan {
namespace {

// The fixed context "gedan::NetworkMenu" is the one translation files must use for these texts.
QString Tr(const char* text) {
  return QCoreApplication::translate("gedan::NetworkMenu", text);
}

void AskForProxy(QMenu* menu, RememberedSettings& settings) {
  QWidget* parent = menu->parentWidget();
  bool accepted = false;
  const QString proxy =
      QInputDialog::getText(parent, Tr("代理服务器"),
                            Tr("代理地址，如 http://用户:密码@主机:3128\n"
                               "留空：按环境变量 (http_proxy 等)；none：不用代理"),
                            QLineEdit::Normal, settings.Proxy(), &accepted)
          .trimmed();
  // Cancel keeps both the stored proxy and the settings in effect.
  if (!accepted) return;
  const NetworkSettings network = NetworkSettingsOf(proxy, settings.CaFile());
  // Only a typed address is checked, since empty text and "none" need no parsing. A refused
  // address is neither stored nor applied, so the previous one stays in effect.
  if (network.proxyMode == ProxyMode::kExplicit) {
    if (const std::string problem = ProxyProblem(network.proxy); !problem.empty()) {
      QMessageBox::warning(parent, Tr("代理服务器"), QString::fromStdString(problem));
      return;
    }
  }
  settings.SetProxy(proxy);
  SetNetworkSettings(network);
}

void AskForCaFile(QMenu* menu, RememberedSettings& settings) {
  QWidget* parent = menu->parentWidget();
  QFileDialog dialog(parent, Tr("信任的证书 (PEM)；取消：只信任系统的证书"), settings.CaFile(),
                     Tr("证书 (*.pem *.crt);;所有文件 (*)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Cancel or an empty selection yields an empty path, which is still stored and applied:
  // cancelling clears the certificate file, as the dialog's title says.
  const QString file = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                           ? dialog.selectedFiles().first()
                           : QString();
  settings.SetCaFile(file);
  SetNetworkSettings(NetworkSettingsOf(settings.Proxy(), file));
}

void AskForLowestSpeed(QMenu* menu, RememberedSettings& settings) {
  bool accepted = false;
  // Steps of 1024 bytes per second from the remembered value; the range starts at 0 so no limit
  // can be chosen.
  const int speed = QInputDialog::getInt(
      menu->parentWidget(), Tr("最低速度"),
      Tr("每秒字节数；连接慢于此速度一分钟即重连，歌曲一直这么慢则算失败。\n0：不限制"),
      settings.LowestSpeed(), 0, std::numeric_limits<int>::max(), 1024, &accepted);
  // Read when the next run starts; a run under way keeps the pace it began with.
  if (accepted) settings.SetLowestSpeed(speed);
}

}  // namespace

NetworkSettings NetworkSettingsOf(const QString& proxy, const QString& caFile) {
  NetworkSettings network;
  const QString typed = proxy.trimmed();
  // "none" in any case, such as "NONE", means a direct connection. Empty text leaves the mode
  // NetworkSettings starts with, and any other text is taken as the proxy address.
  if (typed.compare(QStringLiteral("none"), Qt::CaseInsensitive) == 0) {
    network.proxyMode = ProxyMode::kDirect;
  } else if (!typed.isEmpty()) {
    network.proxyMode = ProxyMode::kExplicit;
    network.proxy = typed.toStdString();
  }
  // encodeName gives the path in the file system's local 8-bit encoding.
  network.caFile = QFile::encodeName(caFile).toStdString();
  return network;
}

void UseRememberedNetwork(const RememberedSettings& settings) {
  NetworkSettings network = NetworkSettingsOf(settings.Proxy(), settings.CaFile());
  // A stored proxy that no longer parses is left out rather than failing every request.
  if (network.proxyMode == ProxyMode::kExplicit && !ProxyProblem(network.proxy).empty())
    network.proxyMode = ProxyMode::kEnvironment;
  SetNetworkSettings(network);
}

void AddNetworkActions(QMenu* menu, RememberedSettings& settings) {
  menu->addSeparator();
  QAction* proxy = menu->addAction(Tr("代理服务器…"));
  proxy->setObjectName(QStringLiteral("networkProxy"));
  // With the menu as context, the connection ends when the menu is destroyed.
  QObject::connect(proxy, &QAction::triggered, menu,
                   [menu, &settings] { AskForProxy(menu, settings); });
  QAction* lowestSpeed = menu->addAction(Tr("最低速度…"));
  lowestSpeed->setObjectName(QStringLiteral("lowestSpeed"));
  QObject::connect(lowestSpeed, &QAction::triggered, menu,
                   [menu, &settings] { AskForLowestSpeed(menu, settings); });
  QAction* caFile = menu->addAction(Tr("信任的证书…"));
  caFile->setObjectName(QStringLiteral("networkCaFile"));
  QObject::connect(caFile, &QAction::triggered, menu,
                   [menu, &settings] { AskForCaFile(menu, settings); });
}

}  // namespace gedan
