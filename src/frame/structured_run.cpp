// The frame of a structured command's run. esxcli reads its document as a list of
// structures, which has no place for text: what the start-up and the command print is kept
// aside. When the
// command listed, the document is the list alone and the kept text goes to standard error;
// when it failed before listing (no channel, no port, a bad -n), the document is one string
// element with that text, as a string command's would be, and the exit status says so.
#include <stdio.h>
#include <string.h>

#include "frame/dispatch.h"
#include "frame/print.h"
#include "frame/structure_output.h"

namespace {

// Already escaped by the writer; a longer text is cut.
char s_messages[16 * 1024];
size_t s_messagesLength;

void korvel_KeepMessage(const char *bytes, size_t length) {
    const size_t room = sizeof s_messages - s_messagesLength;
    const size_t kept = length < room ? length : room;
    memcpy(s_messages + s_messagesLength, bytes, kept);
    s_messagesLength += kept;
}

// The string element with the kept text, which is XML character data already.
void korvel_WriteMessagesElement() {
    korvel_WriteMarkup("<string>\n");
    char chunk[512];
    for (size_t at = 0; at < s_messagesLength; at += sizeof chunk - 1) {
        const size_t n =
            s_messagesLength - at < sizeof chunk - 1 ? s_messagesLength - at : sizeof chunk - 1;
        memcpy(chunk, s_messages + at, n);
        chunk[n] = '\0';
        korvel_WriteMarkup(chunk);
    }
    korvel_WriteMarkup("</string>\n");
}

void korvel_BeginStructuredDocument() {
    s_messagesLength = 0;
    korvel_ResetStructureList();
    korvel_WriteDocumentHead();
    korvel_SetMessageSink(korvel_KeepMessage);
}

void korvel_EndStructuredDocument() {
    korvel_SetMessageSink(nullptr);
    if (korvel_StructureListBegun()) {
        korvel_EndStructureList();
        if (s_messagesLength > 0) {
            fwrite(s_messages, 1, s_messagesLength, stderr);
        }
    } else {
        korvel_WriteMessagesElement();
    }
    korvel_WriteDocumentTail();
}

constexpr OutputFrame kStructuredFrame = {korvel_BeginStructuredDocument,
                                          korvel_EndStructuredDocument, true};

} // namespace

const OutputFrame &korvel_StructuredFrame() {
    return kStructuredFrame;
}
