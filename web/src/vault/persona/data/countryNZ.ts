// New Zealand names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'NZ',
  language: 'English',
  women: ['Charlotte', 'Olivia', 'Isla', 'Amelia', 'Sophie', 'Ruby', 'Emily', 'Ella', 'Grace', 'Hannah', 'Lucy', 'Aroha', 'Mia', 'Zoe', 'Kate'],
  men: ['Oliver', 'Jack', 'James', 'William', 'Thomas', 'Liam', 'Noah', 'Lucas', 'Hunter', 'Mason', 'Nikau', 'Samuel', 'George', 'Benjamin', 'Leo'],
  surnames: ['Smith', 'Wilson', 'Williams', 'Brown', 'Taylor', 'Jones', 'Anderson', 'Thompson', 'Walker', 'Campbell', 'Clark', 'Robinson', 'Stewart', 'Mitchell', 'Scott'],
  towns: [
    { city: 'Auckland', region: 'Auckland', postalCodes: ['1010', '1021', '0600'] },
    { city: 'Wellington', region: 'Wellington', postalCodes: ['6011', '6021'] },
    { city: 'Christchurch', region: 'Canterbury', postalCodes: ['8011', '8041'] },
    { city: 'Hamilton', region: 'Waikato', postalCodes: ['3204'] },
    { city: 'Dunedin', region: 'Otago', postalCodes: ['9016'] },
    { city: 'Tauranga', region: 'Bay of Plenty', postalCodes: ['3110'] },
    { city: 'Nelson', region: 'Nelson', postalCodes: ['7010'] },
    { city: 'Napier', region: "Hawke's Bay", postalCodes: ['4110'] },
  ],
  streets: {
    English: {
      patterns: ['{n} {name} Street', '{n} {name} Road', '{n} {name} Terrace', '{n} {name} Avenue'],
      names: ['Kauri', 'Rimu', 'Queen', 'Victoria', 'Harbour', 'Beach', 'Totara', 'Park', 'Church', 'Station', 'Pohutukawa', 'Hill'],
    },
  },
};
export default data;
