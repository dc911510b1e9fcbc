// Registration page script; filled in later.
"use strict";
