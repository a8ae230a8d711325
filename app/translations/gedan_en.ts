<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>gedan::MainWindow</name>
    <message>
        <location filename="../main_window.cpp" line="100"/>
        <source>gedan 歌单下载</source>
        <translation>gedan playlist downloader</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="116"/>
        <source>获取列表</source>
        <translation>Fetch list</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="124"/>
        <source>利用 回调接口下载</source>
        <translation>Use external helper</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="133"/>
        <source>下载选中歌曲</source>
        <translation>Download checked</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="137"/>
        <source>贴入分享链接，获取后勾选下载</source>
        <translation>Paste a link, fetch, check, download</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="184"/>
        <location filename="../main_window.cpp" line="383"/>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="186"/>
        <location filename="../main_window.cpp" line="384"/>
        <source>重试失败</source>
        <translation>Retry failed</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="191"/>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="212"/>
        <source>勾选选中行</source>
        <translation>Check selected rows</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="213"/>
        <source>取消勾选选中行</source>
        <translation>Uncheck selected rows</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="215"/>
        <source>反选全部</source>
        <translation>Invert all checks</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="216"/>
        <source>只勾选失败的歌曲</source>
        <translation>Check only the failed songs</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="218"/>
        <source>打开所在文件夹</source>
        <translation>Open containing folder</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="219"/>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="221"/>
        <source>复制歌名</source>
        <translation>Copy song name</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="222"/>
        <source>复制 hash</source>
        <translation>Copy hash</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="223"/>
        <source>复制播放信息地址</source>
        <translation>Copy play-info address</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="224"/>
        <source>从下载记录中删除</source>
        <translation>Forget in download archive</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="228"/>
        <source>下载选项</source>
        <translation>Download options</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="318"/>
        <source>回调将不会有提示 自己看下载 目录  这个速度将超乎你的想象！快反应~  就是不提示 没有写回调接口返回信息</source>
        <translation>The external helper reports nothing back: watch the download folder yourself. It is faster than you would think!</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="354"/>
        <source>%1/%2 首</source>
        <translation>%1/%2 songs</translation>
    </message>
    <message numerus="yes">
        <location filename="../main_window.cpp" line="355"/>
        <source>，%n 首失败</source>
        <translation>
            <numerusform>, %n failed</numerusform>
            <numerusform>, %n failed</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="358"/>
        <source>剩余 %1</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="372"/>
        <source>%1% - %2</source>
        <translation>%1% - %2</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="377"/>
        <source>%1 首完成，%2 首失败</source>
        <translation>%1 done, %2 failed</translation>
    </message>
</context>
<context>
    <name>gedan::QtMessageBox</name>
    <message>
        <location filename="../qt_window_side.cpp" line="33"/>
        <source>信息：</source>
        <translation>Information</translation>
    </message>
</context>
<context>
    <name>gedan::RememberedSettings</name>
    <message>
        <location filename="../remembered_settings.cpp" line="21"/>
        <source>写入歌曲标签</source>
        <translation>Write song tags</translation>
    </message>
    <message>
        <location filename="../remembered_settings.cpp" line="22"/>
        <source>保存歌词 (.lrc)</source>
        <translation>Save lyrics (.lrc)</translation>
    </message>
    <message>
        <location filename="../remembered_settings.cpp" line="23"/>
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
        <location filename="../song_table_model.cpp" line="19"/>
        <source>索引</source>
        <translation>No.</translation>
    </message>
    <message>
        <location filename="../song_table_model.cpp" line="20"/>
        <source>歌名 [点击全选]</source>
        <translation>Song [click: check all]</translation>
    </message>
    <message>
        <location filename="../song_table_model.cpp" line="24"/>
        <source>已下载进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <location filename="../song_table_model.cpp" line="25"/>
        <source>下载状态</source>
        <translation>Status</translation>
    </message>
</context>
</TS>
