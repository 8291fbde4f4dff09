/*
 * Returns one fixed text; nothing in it is worked out at run time. Its top level describes the
 * envelope of a record: version, source, email and error, all of them required. The message itself
 * is described under $defs and reached by $ref, and EmailBodyPart refers to itself through
 * subParts, so that one definition covers a tree of parts of any depth. The envelope is closed to
 * unknown members, while Email and its body parts stay open to them.
 */
#include "jsonschema.h"

namespace VelinTool {

// The text is static data of the program and the returned array refers to it; a caller that
// changes its array gets a copy of its own first, so the constant stays as it is. The raw string
// ends at the first closing parenthesis that a double quote follows, so no description or pattern
// may hold those two characters side by side: a description that ends in a parenthesis would cut
// the text short. Quotes and backslashes inside need no C++ escaping. The text ends with a line
// end after the last brace.
QByteArray jsonSchema()
{
    // In each oneOf exactly one branch must match, which works because null never matches the
    // object, array or string beside it. The patterns carry ^ and $ because a JSON Schema pattern
    // otherwise matches anywhere in the string. 2014-10-30T06:12:00-08:00 fits Date alone and
    // 2014-10-30T14:12:00Z fits UTCDate alone; only the places of the digits are checked, so a
    // month 13 passes. Email has no required list, so a record with just some of its properties
    // validates, and a "header:" member may hold any value. A new envelope member needs its entry
    // in "properties", since additionalProperties is false there.
    return QByteArrayLiteral(R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "$id": "https://velin.invalid/schema/json-record-v1",
  "title": "velin json record",
  "description": "One line of velin json: where a message came from, and the message as a JMAP Email object (RFC 8621 section 4.1) or the error that kept it from being read.",
  "type": "object",
  "required": ["v", "source", "email", "error"],
  "additionalProperties": false,
  "properties": {
    "v": {"const": 1},
    "source": {
      "type": "object",
      "required": ["path", "index", "offset", "key"],
      "additionalProperties": false,
      "properties": {
        "path": {"type": ["string", "null"], "description": "The file read; null for a record of standard input."},
        "index": {"type": ["integer", "null"], "minimum": 1, "description": "The message's number in its mbox."},
        "offset": {"type": ["integer", "null"], "minimum": 0, "description": "The byte offset of its mbox From line."},
        "key": {"type": ["string", "null"], "description": "The key of a --records line."}
      }
    },
    "email": {"oneOf": [{"type": "null"}, {"$ref": "#/$defs/Email"}]},
    "error": {
      "oneOf": [
        {"type": "null"},
        {
          "type": "object",
          "required": ["code", "message"],
          "additionalProperties": false,
          "properties": {
            "code": {"enum": ["unreadable", "too-large", "bad-record"]},
            "message": {"type": "string"}
          }
        }
      ]
    }
  },
  "$defs": {
    "Date": {"type": "string", "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}$"},
    "UTCDate": {"type": "string", "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"},
    "BlobId": {"type": "string", "pattern": "^sha256-[0-9a-f]{64}$"},
    "EmailAddress": {
      "type": "object",
      "required": ["name", "email"],
      "properties": {"name": {"type": ["string", "null"]}, "email": {"type": "string"}}
    },
    "EmailAddressGroup": {
      "type": "object",
      "required": ["name", "addresses"],
      "properties": {
        "name": {"type": ["string", "null"]},
        "addresses": {"type": "array", "items": {"$ref": "#/$defs/EmailAddress"}}
      }
    },
    "Addresses": {"oneOf": [{"type": "null"}, {"type": "array", "items": {"$ref": "#/$defs/EmailAddress"}}]},
    "MessageIds": {"oneOf": [{"type": "null"}, {"type": "array", "items": {"type": "string"}}]},
    "EmailHeader": {
      "type": "object",
      "required": ["name", "value"],
      "properties": {"name": {"type": "string"}, "value": {"type": "string"}}
    },
    "EmailBodyPart": {
      "type": "object",
      "properties": {
        "partId": {"type": ["string", "null"], "description": "The part index as velin extract --part takes it; null for a multipart."},
        "blobId": {"oneOf": [{"type": "null"}, {"$ref": "#/$defs/BlobId"}]},
        "size": {"type": "integer", "minimum": 0},
        "headers": {"type": "array", "items": {"$ref": "#/$defs/EmailHeader"}},
        "name": {"type": ["string", "null"]},
        "type": {"type": "string"},
        "charset": {"type": ["string", "null"]},
        "disposition": {"type": ["string", "null"]},
        "cid": {"type": ["string", "null"]},
        "language": {"type": ["array", "null"], "items": {"type": "string"}},
        "location": {"type": ["string", "null"]},
        "subParts": {"type": ["array", "null"], "items": {"$ref": "#/$defs/EmailBodyPart"}},
        "velin": {
          "type": "object",
          "properties": {"isAttachment": {"type": ["boolean", "null"], "description": "The library's own classification of the part; null in a message of more than 1000 parts."}}
        }
      },
      "patternProperties": {"^header:": {}}
    },
    "EmailBodyValue": {
      "type": "object",
      "required": ["value", "isEncodingProblem", "isTruncated"],
      "properties": {
        "value": {"type": "string"},
        "isEncodingProblem": {"type": "boolean"},
        "isTruncated": {"type": "boolean"}
      }
    },
    "Email": {
      "type": "object",
      "properties": {
        "id": {"type": "null"},
        "threadId": {"type": "null"},
        "mailboxIds": {"type": "null"},
        "keywords": {"type": "null"},
        "blobId": {"$ref": "#/$defs/BlobId"},
        "size": {"type": "integer", "minimum": 0},
        "receivedAt": {"oneOf": [{"type": "null"}, {"$ref": "#/$defs/UTCDate"}]},
        "messageId": {"$ref": "#/$defs/MessageIds"},
        "inReplyTo": {"$ref": "#/$defs/MessageIds"},
        "references": {"$ref": "#/$defs/MessageIds"},
        "sender": {"$ref": "#/$defs/Addresses"},
        "from": {"$ref": "#/$defs/Addresses"},
        "to": {"$ref": "#/$defs/Addresses"},
        "cc": {"$ref": "#/$defs/Addresses"},
        "bcc": {"$ref": "#/$defs/Addresses"},
        "replyTo": {"$ref": "#/$defs/Addresses"},
        "subject": {"type": ["string", "null"]},
        "sentAt": {"oneOf": [{"type": "null"}, {"$ref": "#/$defs/Date"}]},
        "hasAttachment": {"type": "boolean"},
        "preview": {"type": "string", "maxLength": 256},
        "bodyStructure": {"$ref": "#/$defs/EmailBodyPart"},
        "bodyValues": {"type": "object", "additionalProperties": {"$ref": "#/$defs/EmailBodyValue"}},
        "textBody": {"type": "array", "items": {"$ref": "#/$defs/EmailBodyPart"}},
        "htmlBody": {"type": "array", "items": {"$ref": "#/$defs/EmailBodyPart"}},
        "attachments": {"type": "array", "items": {"$ref": "#/$defs/EmailBodyPart"}},
        "headers": {"type": "array", "items": {"$ref": "#/$defs/EmailHeader"}},
        "velin": {
          "type": "object",
          "properties": {"isEncodingProblem": {"type": "boolean", "description": "Raw header bytes that were not UTF-8 were written as U+FFFD."}}
        }
      },
      "patternProperties": {"^header:": {}}
    }
  }
}
)");
}

} // namespace VelinTool
