// Main page script; the interface is filled in later.
"use strict";
