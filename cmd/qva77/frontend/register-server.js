// Variant registration script; filled in later.
"use strict";
