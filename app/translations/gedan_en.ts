<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>gedan::MainWindow</name>
    <message>
        <location filename="../main_window.cpp" line="152"/>
        <source>设置…</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="154"/>
        <source>保存位置、标签、歌词、代理等下载选项</source>
        <translation>Folder, tags, lyrics, proxy and the other download options</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="252"/>
        <source>查看出错歌曲</source>
        <translation>Show failed songs</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="285"/>
        <source>查看出错歌曲…</source>
        <translation>Show failed songs…</translation>
    </message>
    <message numerus="yes">
        <location filename="../main_window.cpp" line="687"/>
        <source>%n 首</source>
        <translation>
            <numerusform>%n song</numerusform>
            <numerusform>%n songs</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="694"/>
        <source>歌单：%1 · %2</source>
        <translation>Playlist: %1 · %2</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="122"/>
        <source>gedan 歌单下载</source>
        <translation>gedan playlist downloader</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="138"/>
        <source>获取列表</source>
        <translation>Fetch list</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="145"/>
        <source>利用 回调接口下载</source>
        <translation>Use external helper</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="151"/>
        <source>保存歌曲的文件夹（不存在时连同上级文件夹一起创建）</source>
        <translation>The folder the songs are saved in (made with its parents when missing)</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="153"/>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="156"/>
        <source>下载选中歌曲</source>
        <translation>Download checked</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="159"/>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="163"/>
        <source>同时下载</source>
        <translation>At once</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="169"/>
        <source>同时下载的歌曲数</source>
        <translation>Songs downloaded at the same time</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="172"/>
        <source>贴入分享链接，获取后勾选下载</source>
        <translation>Paste a link, fetch, check, download</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="225"/>
        <location filename="../main_window.cpp" line="553"/>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="227"/>
        <location filename="../main_window.cpp" line="554"/>
        <source>重试失败</source>
        <translation>Retry failed</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="232"/>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="253"/>
        <source>勾选选中行</source>
        <translation>Check selected rows</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="254"/>
        <source>取消勾选选中行</source>
        <translation>Uncheck selected rows</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="256"/>
        <source>反选全部</source>
        <translation>Invert all checks</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="257"/>
        <source>只勾选失败的歌曲</source>
        <translation>Check only the failed songs</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="259"/>
        <source>打开所在文件夹</source>
        <translation>Open containing folder</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="260"/>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="262"/>
        <source>复制歌名</source>
        <translation>Copy song name</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="263"/>
        <source>复制 hash</source>
        <translation>Copy hash</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="264"/>
        <source>复制播放信息地址</source>
        <translation>Copy play-info address</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="265"/>
        <source>从下载记录中删除</source>
        <translation>Forget in download archive</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="268"/>
        <source>跳过</source>
        <translation>Skip</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="275"/>
        <source>下载选项</source>
        <translation>Download options</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="400"/>
        <source>获取失败：%1</source>
        <translation>Fetch failed: %1</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="401"/>
        <source>。表中仍是之前的歌单。</source>
        <translation>. The table still shows the earlier playlist.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="459"/>
        <source>选择保存歌曲的文件夹</source>
        <translation>Choose the folder for the songs</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="467"/>
        <source>回调将不会有提示 自己看下载 目录  这个速度将超乎你的想象！快反应~  就是不提示 没有写回调接口返回信息</source>
        <translation>The external helper reports nothing back: watch the download folder yourself. It is faster than you would think!</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="517"/>
        <source>%1/%2 首</source>
        <translation>%1/%2 songs</translation>
    </message>
    <message numerus="yes">
        <location filename="../main_window.cpp" line="518"/>
        <source>，%n 首出错</source>
        <translation>
            <numerusform>, %n failed</numerusform>
            <numerusform>, %n failed</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="521"/>
        <source>剩余 %1</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="542"/>
        <source>%1% - %2</source>
        <translation>%1% - %2</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="547"/>
        <source>%1 首完成，%2 首出错</source>
        <translation>%1 done, %2 failed</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="413"/>
        <source>这个歌单没有歌曲</source>
        <translation>This playlist has no songs</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="552"/>
        <source>，%1 首已停止</source>
        <translation>, %1 stopped</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="618"/>
        <source>原因：%1</source>
        <translation>Why: %1</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="682"/>
        <source>下载进行中，退出后下次可继续。确定退出？</source>
        <translation>A download is running; it continues next time. Quit now?</translation>
    </message>
</context>
<context>
    <name>gedan::QtMessageBox</name>
    <message>
        <location filename="../qt_window_side.cpp" line="41"/>
        <source>信息：</source>
        <translation>Information</translation>
    </message>
</context>
<context>
    <name>gedan::RememberedSettings</name>
    <message>
        <location filename="../remembered_settings.cpp" line="25"/>
        <source>写入歌曲标签</source>
        <translation>Write song tags</translation>
    </message>
    <message>
        <location filename="../remembered_settings.cpp" line="26"/>
        <source>标签中写入封面</source>
        <translation>Put the cover in the tags</translation>
    </message>
    <message>
        <location filename="../remembered_settings.cpp" line="26"/>
        <source>保存歌词 (.lrc)</source>
        <translation>Save lyrics (.lrc)</translation>
    </message>
    <message>
        <location filename="../remembered_settings.cpp" line="27"/>
        <source>ID3v2.3 标签 (兼容旧播放器)</source>
        <translation>ID3v2.3 tags (for older players)</translation>
    </message>
    <message>
        <location filename="../remembered_settings.cpp" line="26"/>
        <source>每个歌单一个文件夹</source>
        <translation>A folder per playlist</translation>
    </message>
    <message>
        <location filename="../remembered_settings.cpp" line="27"/>
        <source>写入歌单文件 (.m3u8)</source>
        <translation>Write a playlist file (.m3u8)</translation>
    </message>
</context>
<context>
    <name>gedan::SongTableModel</name>
    <message>
        <location filename="../song_table_model.cpp" line="20"/>
        <source>索引</source>
        <translation>No.</translation>
    </message>
    <message>
        <location filename="../song_table_model.cpp" line="21"/>
        <source>歌名 [点击全选]</source>
        <translation>Song [click: check all]</translation>
    </message>
    <message>
        <location filename="../song_table_model.cpp" line="25"/>
        <source>已下载进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <location filename="../song_table_model.cpp" line="26"/>
        <source>下载状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <location filename="../song_table_model.cpp" line="35"/>
        <source>初始化</source>
        <translation>Starting</translation>
    </message>
    <message>
        <location filename="../song_table_model.cpp" line="36"/>
        <source>下载中</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <location filename="../song_table_model.cpp" line="37"/>
        <source>下载完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <location filename="../song_table_model.cpp" line="40"/>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <location filename="../song_table_model.cpp" line="38"/>
        <source>出错任务</source>
        <translation>Failed</translation>
    </message>
    <message>
        <location filename="../song_table_model.cpp" line="39"/>
        <source>本地存在</source>
        <translation>Already here</translation>
    </message>
</context>
<context>
    <name>gedan::ReasonText</name>
    <message>
        <location filename="../reason_text.cpp" line="12"/>
        <source>简体中文</source>
        <translation>English</translation>
    </message>
</context>
<context>
    <name>gedan::WindowDownloads</name>
    <message>
        <location filename="../window_download.cpp" line="106"/>
        <source>无法在这个文件夹中保存歌曲，没有下载任何歌曲。
%1</source>
        <translation>Songs cannot be saved in this folder; no song was downloaded.
%1</translation>
    </message>
    <message>
        <location filename="../window_download.cpp" line="135"/>
        <source>无法创建保存歌曲的文件夹，没有下载任何歌曲。
%1</source>
        <translation>The folder for the songs cannot be made; no song was downloaded.
%1</translation>
    </message>
    <message>
        <location filename="../window_download.cpp" line="155"/>
        <source>%1；重试 %2/%3</source>
        <translation>%1; retry %2 of %3</translation>
    </message>
</context>
<context>
    <name>gedan::NetworkMenu</name>
    <message>
        <location filename="../network_menu.cpp" line="27"/>
        <source>代理服务器</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <location filename="../network_menu.cpp" line="28"/>
        <source>代理地址，如 http://用户:密码@主机:3128
留空：按环境变量 (http_proxy 等)；none：不用代理</source>
        <translation>Proxy address, such as http://user:password@host:3128
Empty: as the environment says (http_proxy and the like); none: no proxy</translation>
    </message>
    <message>
        <location filename="../network_menu.cpp" line="46"/>
        <source>信任的证书 (PEM)；取消：只信任系统的证书</source>
        <translation>Trusted certificates (PEM); Cancel: the system's certificates only</translation>
    </message>
    <message>
        <location filename="../network_menu.cpp" line="47"/>
        <source>证书 (*.pem *.crt);;所有文件 (*)</source>
        <translation>Certificates (*.pem *.crt);;All files (*)</translation>
    </message>
    <message>
        <location filename="../network_menu.cpp" line="91"/>
        <source>代理服务器…</source>
        <translation>Proxy…</translation>
    </message>
    <message>
        <location filename="../network_menu.cpp" line="99"/>
        <source>信任的证书…</source>
        <translation>Trusted certificates…</translation>
    </message>
    <message>
        <location filename="../network_menu.cpp" line="59"/>
        <source>最低速度</source>
        <translation>Lowest speed</translation>
    </message>
    <message>
        <location filename="../network_menu.cpp" line="60"/>
        <source>每秒字节数；连接慢于此速度一分钟即重连，歌曲一直这么慢则算失败。
0：不限制</source>
        <translation>Bytes per second; a connection slower than this for a minute is made anew, and a song that stays this slow fails.
0: no limit</translation>
    </message>
    <message>
        <location filename="../network_menu.cpp" line="95"/>
        <source>最低速度…</source>
        <translation>Lowest speed…</translation>
    </message>
</context>
<context>
    <name>gedan::SettingsDialog</name>
    <message>
        <location filename="../settings_dialog.cpp" line="99"/>
        <source>找不到这个文件</source>
        <translation>There is no such file</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="100"/>
        <source>这不是可读的文件</source>
        <translation>This is not a readable file</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="106"/>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="125"/>
        <source>保存位置</source>
        <translation>Where songs go</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="130"/>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="133"/>
        <source>文件夹</source>
        <translation>Folder</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="134"/>
        <source>每个歌单一个文件夹</source>
        <translation>A folder for each playlist</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="138"/>
        <source>写入歌单文件 (.m3u8)</source>
        <translation>Write a playlist file (.m3u8)</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="146"/>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="152"/>
        <source>同时下载</source>
        <translation>Songs at once</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="157"/>
        <source>一首歌分成几段同时下载</source>
        <translation>How many parts of a song are downloaded at the same time</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="158"/>
        <source>每首歌的连接数</source>
        <translation>Connections per song</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="163"/>
        <source> 字节/秒</source>
        <translation> bytes/s</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="164"/>
        <source>不限制</source>
        <translation>No limit</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="166"/>
        <source>连接慢于此速度一分钟即重连，歌曲一直这么慢则算失败</source>
        <translation>A connection slower than this for a minute is made anew; a song that stays this slow fails</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="167"/>
        <source>最低速度</source>
        <translation>Lowest speed</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="172"/>
        <source>歌曲文件</source>
        <translation>Song files</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="174"/>
        <source>写入歌曲标签</source>
        <translation>Write song tags</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="185"/>
        <source>标签中写入封面</source>
        <translation>Put the cover in the tags</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="181"/>
        <source>ID3v2.3 (兼容旧播放器)</source>
        <translation>ID3v2.3 (for older players)</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="185"/>
        <source>标签版本</source>
        <translation>Tag version</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="186"/>
        <source>保存歌词 (.lrc)</source>
        <translation>Save lyrics (.lrc)</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="194"/>
        <source>网络</source>
        <translation>Network</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="198"/>
        <source>留空：按环境变量；none：不用代理</source>
        <translation>Empty: as the environment says; none: no proxy</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="199"/>
        <source>代理地址，如 http://用户:密码@主机:3128</source>
        <translation>Proxy address, such as http://user:password@host:3128</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="201"/>
        <source>代理服务器</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="205"/>
        <source>留空：只信任系统的证书</source>
        <translation>Empty: the system's certificates only</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="210"/>
        <source>信任的证书</source>
        <translation>Trusted certificates</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="219"/>
        <source>选择保存歌曲的文件夹</source>
        <translation>Choose the folder for the songs</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="225"/>
        <source>信任的证书 (PEM)</source>
        <translation>Trusted certificates (PEM)</translation>
    </message>
    <message>
        <location filename="../settings_dialog.cpp" line="226"/>
        <source>证书 (*.pem *.crt);;所有文件 (*)</source>
        <translation>Certificates (*.pem *.crt);;All files (*)</translation>
    </message>
</context>
<context>
    <name>gedan::FailureListDialog</name>
    <message>
        <location filename="../failure_list_dialog.cpp" line="33"/>
        <source>出错的歌曲</source>
        <translation>Failed songs</translation>
    </message>
    <message>
        <location filename="../failure_list_dialog.cpp" line="43"/>
        <source>歌名</source>
        <translation>Song</translation>
    </message>
    <message>
        <location filename="../failure_list_dialog.cpp" line="43"/>
        <source>原因</source>
        <translation>Reason</translation>
    </message>
    <message>
        <location filename="../failure_list_dialog.cpp" line="51"/>
        <source>重试出错歌曲</source>
        <translation>Retry failed songs</translation>
    </message>
    <message>
        <location filename="../failure_list_dialog.cpp" line="53"/>
        <source>复制列表</source>
        <translation>Copy list</translation>
    </message>
    <message>
        <location filename="../failure_list_dialog.cpp" line="71"/>
        <source>没有出错的歌曲。</source>
        <translation>No song failed.</translation>
    </message>
    <message numerus="yes">
        <location filename="../failure_list_dialog.cpp" line="72"/>
        <source>%n 首歌曲没有下载成功：</source>
        <translation>
            <numerusform>%n song was not downloaded:</numerusform>
            <numerusform>%n songs were not downloaded:</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../failure_list_dialog.cpp" line="77"/>
        <source>（没有记下原因）</source>
        <translation>(no reason was recorded)</translation>
    </message>
</context>
</TS>
