<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CanFilterProxyModel</name>
    <message>
        <source>请输入十六进制 ID 或范围，例如 0x123, 0x180-0x18F。</source>
        <translation>Enter hexadecimal IDs or ranges, for example 0x123, 0x180-0x18F.</translation>
    </message>
    <message>
        <source>范围须从小到大，CAN ID 最大为 0x1FFFFFFF。</source>
        <translation>Enter ranges in ascending order. The maximum CAN ID is 0x1FFFFFFF.</translation>
    </message>
</context>
<context>
    <name>CanFrameDisplay</name>
    <message>
        <source>错误帧</source>
        <translation>Error Frame</translation>
    </message>
    <message>
        <source>CAN-FD 扩展帧</source>
        <translation>CAN FD Extended</translation>
    </message>
    <message>
        <source>CAN-FD 标准帧</source>
        <translation>CAN FD Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended Frame</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard Frame</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Receive</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Send Failed</translation>
    </message>
    <message>
        <source>未发送</source>
        <translation>Not Sent</translation>
    </message>
    <message>
        <source>未收到响应</source>
        <translation>Unconfirmed</translation>
    </message>
    <message>
        <source>等待响应</source>
        <translation>Awaiting ACK</translation>
    </message>
    <message>
        <source>CAN 接收帧</source>
        <translation>Received CAN frame</translation>
    </message>
    <message>
        <source>已收到对应的发送成功回执</source>
        <translation>A matching successful transmit ACK was received</translation>
    </message>
    <message>
        <source>该帧已被标记为发送失败，未计为发送成功</source>
        <translation>Frame marked as failed and excluded from the successful transmit count</translation>
    </message>
    <message>
        <source>该帧已取消或下发未完成，未计为发送成功</source>
        <translation>Frame was canceled or incompletely submitted and is excluded from the successful transmit count</translation>
    </message>
    <message>
        <source>未收到匹配的成功回执，CAN 发送结果尚未确认</source>
        <translation>No matching successful ACK was received. The transmission is unconfirmed.</translation>
    </message>
    <message>
        <source>正在等待发送结果</source>
        <translation>Waiting for the transmit result</translation>
    </message>
</context>
<context>
    <name>CanTraceHistory</name>
    <message>
        <source>历史缓存写入跟不上，部分历史未保存；实时显示继续工作</source>
        <translation>History cache fell behind. Some history was lost. Live display continues.</translation>
    </message>
    <message>
        <source>无法创建历史缓存目录</source>
        <translation>Could not create the history cache folder</translation>
    </message>
    <message>
        <source>无法创建历史缓存：%1</source>
        <translation>Could not create the history cache: %1</translation>
    </message>
    <message>
        <source>历史缓存写入失败，实时显示继续工作：%1</source>
        <translation>Could not write the history cache. Live display continues. Error: %1</translation>
    </message>
    <message>
        <source>历史缓存不完整，无法读取所选范围</source>
        <translation>The history cache is incomplete. The selected range could not be read.</translation>
    </message>
    <message>
        <source>历史缓存读取失败：%1</source>
        <translation>Could not read the history cache: %1</translation>
    </message>
    <message>
        <source>历史缓存不完整</source>
        <translation>The history cache is incomplete</translation>
    </message>
</context>
</TS>
