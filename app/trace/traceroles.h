#pragma once

// The item roles (Qt user roles) that every trace model answers: the trace list, its delegates
// and the filter proxy read rows through these numbers alone, so they are the QML contract.
namespace TraceRole {

enum : int {
    Time = 257,
    Dir,
    Channel,
    CanId,
    Type,
    Dlc,
    Data,
    IsError,
    Seq,
    Status,
    TimeFull,
    IsExtended,
    IsFd,
    IsRtr,
    TransferText,
    StatusHint,
    RawId,          // the identifier as a number; unnamed for QML
    ByteHighlights, // grouped model only
    FrameCount,     // grouped model only
};

} // namespace TraceRole
