// Preloaded into the reference server for the benchmark: its HTTP mode listens on every
// interface, and a benchmark server belongs on the loopback interface only.
import http from 'node:http';

const listen = http.Server.prototype.listen;
http.Server.prototype.listen = function (...args) {
    if (typeof args[0] === 'number' || typeof args[0] === 'string')
        args.splice(1, 0, '127.0.0.1');
    return listen.apply(this, args);
};
