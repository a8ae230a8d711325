/*
 * A modal form whose widgets are filled from a SettingsValues snapshot and read back into a new
 * snapshot by values(). Read builds that snapshot from RememberedSettings plus the window's folder
 * and worker count. Remember writes a snapshot back and re-applies the network settings; the
 * dialog itself never touches the store. Each Create*Group builds one group box and sets member
 * pointers that Check, valid and values read later, so every group must exist before Check runs.
 * The proxy and certificate fields are rechecked on each edit, which shows the problem under the
 * field and disables OK. accept checks once more before closing.
 */
#include "app/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

#include "app/network_menu.h"
#include "app/reason_text.h"
#include "app/remembered_settings.h"

namespace gedan {
namespace {

// A line under a field that says what is wrong with it, hidden while nothing is.
QLabel* ProblemLabel(QWidget* parent, const char* name) {
  // The parent owns the label and deletes it. Plain text keeps a problem message that contains
  // markup characters literal. The red goes on WindowText, the role the label draws its text with.
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
  label->setPalette(colours);
  label->hide();
  return label;
}

// An empty problem hides the label, so its form row collapses instead of showing a blank line.
void ShowProblem(QLabel* label, const QString& problem) {
  label->setText(problem);
  label->setVisible(!problem.isEmpty());
}

// A field with its 浏览… button beside it.
QWidget* WithBrowseButton(QLineEdit* edit, QPushButton* button) {
  // The row is created without a parent; adding it to the form reparents it into the group. Zero
  // margins keep the edit aligned with the other fields, and stretch 1 gives it the spare width.
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit, 1);
  layout->addWidget(button);
  return row;
}

}  // namespace

// The folder and the worker count come from the caller, because they mirror the window's own
// controls. The library options are read without a fallback, so each one takes its default from
// the KnownLibraryOptions table.
SettingsValues SettingsDialog::Read(const RememberedSettings& settings, const QString& directory,
                                    int workers) {
  SettingsValues values;
  values.directory = directory;
  values.workers = workers;
  values.connections = settings.Connections();
  values.tags = settings.LibraryOption(QStringLiteral("tags"));
  values.id3v23 = settings.LibraryOption(QStringLiteral("id3v23"));
  values.cover = settings.LibraryOption(QStringLiteral("cover"));
  values.lyrics = settings.LibraryOption(QStringLiteral("lrc"));
  values.m3u = settings.LibraryOption(QStringLiteral("m3u"));
  values.playlistFolder = settings.LibraryOption(QStringLiteral("folder"));
  values.lowestSpeed = settings.LowestSpeed();
  values.proxy = settings.Proxy();
  values.caFile = settings.CaFile();
  return values;
}

// Every field is written, changed or not. The setters clamp workers, connections and a negative
// lowest speed.
void SettingsDialog::Remember(const SettingsValues& values, RememberedSettings& settings) {
  settings.SetDirectory(values.directory);
  settings.SetWorkers(values.workers);
  settings.SetConnections(values.connections);
  settings.SetLibraryOption(QStringLiteral("tags"), values.tags);
  settings.SetLibraryOption(QStringLiteral("id3v23"), values.id3v23);
  settings.SetLibraryOption(QStringLiteral("cover"), values.cover);
  settings.SetLibraryOption(QStringLiteral("lrc"), values.lyrics);
  settings.SetLibraryOption(QStringLiteral("m3u"), values.m3u);
  settings.SetLibraryOption(QStringLiteral("folder"), values.playlistFolder);
  settings.SetLowestSpeed(values.lowestSpeed);
  settings.SetProxy(values.proxy);
  settings.SetCaFile(values.caFile);
  // Requests made from now on go the new way; a run under way keeps its pace.
  UseRememberedNetwork(settings);
}

// The text is parsed as the network settings would parse it, with no certificate file. Any text
// that NetworkSettingsOf does not read as an explicit proxy passes. Otherwise ProxyProblem's
// message is turned into the shown text by ReasonText.
QString SettingsDialog::ProxyProblemText(const QString& proxy) {
  const NetworkSettings network = NetworkSettingsOf(proxy, QString());
  if (network.proxyMode != ProxyMode::kExplicit) return {};
  const std::string problem = ProxyProblem(network.proxy);
  return problem.empty() ? QString() : ReasonText(problem);
}

// The path is trimmed so it is checked exactly as values() will store it, and an empty field means
// no extra certificates. A missing path and a folder or unreadable file get different messages;
// for example, an existing directory fails isFile and gets the second one.
QString SettingsDialog::CaFileProblemText(const QString& file) {
  if (file.trimmed().isEmpty()) return {};
  const QFileInfo info(file.trimmed());
  if (!info.exists()) return tr("找不到这个文件");
  if (!info.isFile() || !info.isReadable()) return tr("这不是可读的文件");
  return {};
}

// The order of construction matters: Check dereferences the line edits, the problem labels and
// ok_, so it runs last. It sets the opening state, so a remembered proxy that does not parse opens
// with OK disabled.
SettingsDialog::SettingsDialog(const SettingsValues& values, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("settingsDialog"));
  setWindowTitle(tr("设置"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CreateFolderGroup(values));
  layout->addWidget(CreateDownloadGroup(values));
  layout->addWidget(CreateFilesGroup(values));
  layout->addWidget(CreateNetworkGroup(values));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName(QStringLiteral("ok"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
  // accept is virtual, so this connection to &QDialog::accept still reaches the override below
  // with its validity check.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  Check();
}

QWidget* SettingsDialog::CreateFolderGroup(const SettingsValues& values) {
  auto* group = new QGroupBox(tr("保存位置"), this);
  auto* form = new QFormLayout(group);
  directory_ = new QLineEdit(values.directory, group);
  directory_->setObjectName(QStringLiteral("directory"));
  directory_->setMinimumWidth(320);
  auto* browse = new QPushButton(tr("浏览…"), group);
  browse->setObjectName(QStringLiteral("browseDirectory"));
  // The button is a child of the dialog, so the lambda's connection ends when the dialog is
  // destroyed.
  connect(browse, &QPushButton::clicked, this, [this] { BrowseFolder(); });
  form->addRow(tr("文件夹"), WithBrowseButton(directory_, browse));
  playlistFolder_ = new QCheckBox(tr("每个歌单一个文件夹"), group);
  playlistFolder_->setObjectName(QStringLiteral("playlistFolder"));
  playlistFolder_->setChecked(values.playlistFolder);
  form->addRow(playlistFolder_);
  m3u_ = new QCheckBox(tr("写入歌单文件 (.m3u8)"), group);
  m3u_->setObjectName(QStringLiteral("m3u"));
  m3u_->setChecked(values.m3u);
  form->addRow(m3u_);
  return group;
}

QWidget* SettingsDialog::CreateDownloadGroup(const SettingsValues& values) {
  auto* group = new QGroupBox(tr("下载"), this);
  auto* form = new QFormLayout(group);
  workers_ = new QSpinBox(group);
  workers_->setObjectName(QStringLiteral("workers"));
  // These ranges match RememberedSettings' clamps, so any value chosen here is stored unchanged.
  workers_->setRange(1, RememberedSettings::kMaxWorkers);
  workers_->setValue(values.workers);
  form->addRow(tr("同时下载"), workers_);
  connections_ = new QSpinBox(group);
  connections_->setObjectName(QStringLiteral("connections"));
  connections_->setRange(1, RememberedSettings::kMaxConnections);
  connections_->setValue(values.connections);
  connections_->setToolTip(tr("一首歌分成几段同时下载"));
  form->addRow(tr("每首歌的连接数"), connections_);
  lowestSpeed_ = new QSpinBox(group);
  lowestSpeed_->setObjectName(QStringLiteral("lowestSpeed"));
  // At the minimum 0 the spin box shows the special value text instead of a number. Each arrow
  // press moves the value by 1024 bytes.
  lowestSpeed_->setRange(0, std::numeric_limits<int>::max());
  lowestSpeed_->setSingleStep(1024);
  lowestSpeed_->setSuffix(tr(" 字节/秒"));
  lowestSpeed_->setSpecialValueText(tr("不限制"));
  lowestSpeed_->setValue(values.lowestSpeed);
  lowestSpeed_->setToolTip(tr("连接慢于此速度一分钟即重连，歌曲一直这么慢则算失败"));
  form->addRow(tr("最低速度"), lowestSpeed_);
  return group;
}

QWidget* SettingsDialog::CreateFilesGroup(const SettingsValues& values) {
  auto* group = new QGroupBox(tr("歌曲文件"), this);
  auto* form = new QFormLayout(group);
  tags_ = new QCheckBox(tr("写入歌曲标签"), group);
  tags_->setObjectName(QStringLiteral("tags"));
  tags_->setChecked(values.tags);
  form->addRow(tags_);
  // Index 0 is v2.4 and index 1 is v2.3. values() tests for index 1, so the order of the items
  // must stay.
  id3Version_ = new QComboBox(group);
  id3Version_->setObjectName(QStringLiteral("id3Version"));
  id3Version_->addItem(QStringLiteral("ID3v2.4"));
  id3Version_->addItem(tr("ID3v2.3 (兼容旧播放器)"));
  id3Version_->setCurrentIndex(values.id3v23 ? 1 : 0);
  // The combo starts enabled according to values.tags and then follows the check box. While it is
  // disabled its choice is kept and still returned by values().
  id3Version_->setEnabled(values.tags);
  connect(tags_, &QCheckBox::toggled, id3Version_, &QWidget::setEnabled);
  form->addRow(tr("标签版本"), id3Version_);
  // The cover lives in the tag: without tags there is none to write.
  cover_ = new QCheckBox(tr("标签中写入封面"), group);
  cover_->setObjectName(QStringLiteral("cover"));
  cover_->setChecked(values.cover);
  cover_->setEnabled(values.tags);
  connect(tags_, &QCheckBox::toggled, cover_, &QWidget::setEnabled);
  form->addRow(cover_);
  lyrics_ = new QCheckBox(tr("保存歌词 (.lrc)"), group);
  lyrics_->setObjectName(QStringLiteral("lyrics"));
  lyrics_->setChecked(values.lyrics);
  form->addRow(lyrics_);
  return group;
}

QWidget* SettingsDialog::CreateNetworkGroup(const SettingsValues& values) {
  auto* group = new QGroupBox(tr("网络"), this);
  auto* form = new QFormLayout(group);
  proxy_ = new QLineEdit(values.proxy, group);
  proxy_->setObjectName(QStringLiteral("proxy"));
  proxy_->setPlaceholderText(tr("留空：按环境变量；none：不用代理"));
  proxy_->setToolTip(tr("代理地址，如 http://用户:密码@主机:3128"));
  // The label gets a row of its own with an empty caption, so it sits under its field.
  proxyProblem_ = ProblemLabel(group, "proxyProblem");
  form->addRow(tr("代理服务器"), proxy_);
  form->addRow(QString(), proxyProblem_);
  caFile_ = new QLineEdit(values.caFile, group);
  caFile_->setObjectName(QStringLiteral("caFile"));
  caFile_->setPlaceholderText(tr("留空：只信任系统的证书"));
  auto* browse = new QPushButton(tr("浏览…"), group);
  browse->setObjectName(QStringLiteral("browseCaFile"));
  connect(browse, &QPushButton::clicked, this, [this] { BrowseCaFile(); });
  caFileProblem_ = ProblemLabel(group, "caFileProblem");
  form->addRow(tr("信任的证书"), WithBrowseButton(caFile_, browse));
  form->addRow(QString(), caFileProblem_);
  // These connections are made after the fields are filled, so setting the opening text does not
  // call Check before ok_ exists.
  connect(proxy_, &QLineEdit::textChanged, this, [this] { Check(); });
  connect(caFile_, &QLineEdit::textChanged, this, [this] { Check(); });
  return group;
}

// Cancel returns an empty string and leaves the field as it was. A folder picked here always ends
// in '/', for example "/home/u/Music" becomes "/home/u/Music/".
void SettingsDialog::BrowseFolder() {
  const QString chosen =
      QFileDialog::getExistingDirectory(this, tr("选择保存歌曲的文件夹"), directory_->text());
  if (chosen.isEmpty()) return;
  directory_->setText(chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/'));
}

// The file dialog opens at the current text, with a PEM/CRT filter and an all-files choice. Cancel
// keeps the field as it was.
void SettingsDialog::BrowseCaFile() {
  const QString chosen = QFileDialog::getOpenFileName(this, tr("信任的证书 (PEM)"), caFile_->text(),
                                                      tr("证书 (*.pem *.crt);;所有文件 (*)"));
  if (!chosen.isEmpty()) caFile_->setText(chosen);
}

// Both fields are rechecked on any edit, and OK follows valid().
void SettingsDialog::Check() {
  ShowProblem(proxyProblem_, ProxyProblemText(proxy_->text()));
  ShowProblem(caFileProblem_, CaFileProblemText(caFile_->text()));
  ok_->setEnabled(valid());
}

// Any path that reaches accept, such as the OK button, the default-button key or a direct call,
// closes the dialog only while both fields pass. Otherwise the dialog stays open and nothing is
// accepted.
void SettingsDialog::accept() {
  if (valid()) QDialog::accept();
}

// The texts are re-evaluated instead of reading OK's enabled state.
bool SettingsDialog::valid() const {
  return ProxyProblemText(proxy_->text()).isEmpty() && CaFileProblemText(caFile_->text()).isEmpty();
}

// The proxy and certificate texts are trimmed, matching what the checks judged. The folder is
// returned as typed.
SettingsValues SettingsDialog::values() const {
  SettingsValues values;
  values.directory = directory_->text();
  values.workers = workers_->value();
  values.connections = connections_->value();
  values.tags = tags_->isChecked();
  values.id3v23 = id3Version_->currentIndex() == 1;
  values.cover = cover_->isChecked();
  values.lyrics = lyrics_->isChecked();
  values.m3u = m3u_->isChecked();
  values.playlistFolder = playlistFolder_->isChecked();
  values.lowestSpeed = lowestSpeed_->value();
  values.proxy = proxy_->text().trimmed();
  values.caFile = caFile_->text().trimmed();
  return values;
}

}  // namespace gedan
