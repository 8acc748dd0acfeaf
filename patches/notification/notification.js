// Replaces the page's Notification with one that shows desktop notifications through the host.
(function () {
  'use strict';
  const permissionIsAlwaysGranted = __TEMPLATE_windows__;

  function invoke(command, args) {
    return window.__TESSELLARIUM_INTERNALS__.invoke('plugin:notification|' + command, args);
  }

  let permission = 'default';

  function storedPermission(answer) {
    return answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
  }

  function Notification(title, options) {
    const merged =
      options !== null && typeof options === 'object'
        ? Object.assign({}, options, { title: title })
        : { title: title };
    Object.freeze(merged);
    invoke('notify', { options: merged }).catch(function () {});
  }

  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get: function () {
      return permission;
    },
    set: function () {
      throw new Error('Readonly property');
    },
  });

  Notification.requestPermission = async function () {
    const answer = await invoke('request_permission', {});
    permission = storedPermission(answer);
    return permission;
  };

  Object.defineProperty(window, 'Notification', {
    value: Notification,
    writable: false,
    configurable: false,
  });

  if (permissionIsAlwaysGranted) {
    permission = 'granted';
  } else {
    invoke('is_permission_granted', {}).then(function (granted) {
      permission = granted === true ? 'granted' : granted === false ? 'denied' : 'default';
    });
  }
})();
