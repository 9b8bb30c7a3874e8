// chartdecode: one bit field per input line,
//   dataLength startByte startBit bits endian type factor offset logicValue payloadHex
// and one output line per field: "0" when no sample is taken, else "1 <raw text> <value %.17g>".

#include "chartbitfield.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        int dataLength = 0;
        ChartTrack track;
        std::string factor, offset, hex;
        unsigned long long logic = 0;
        if (!(in >> dataLength >> track.startByte >> track.startBit >> track.bits >> track.endian >> track.type
              >> factor >> offset >> logic >> hex)) {
            std::fprintf(stderr, "bad line: %s\n", line.c_str());
            return 2;
        }
        track.dataLength = dataLength;
        track.factor = std::strtod(factor.c_str(), nullptr);
        track.offset = std::strtod(offset.c_str(), nullptr);
        track.logicValue = logic;
        const QByteArray payload = QByteArray::fromHex(QByteArray::fromStdString(hex));
        double value = 0;
        QString raw;
        if (ChartBitField::decode(track, payload, value, raw))
            std::printf("1 %s %.17g\n", raw.toStdString().c_str(), value);
        else
            std::printf("0\n");
    }
    return 0;
}
