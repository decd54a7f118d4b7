// The result convention's message table: what a failed call returns after its nil.
#ifndef QVRAVELIN_MESSAGES_H
#define QVRAVELIN_MESSAGES_H

// The message for a failing status; every status other than Z_OK has one.
const char* status_message(int status);

#endif
